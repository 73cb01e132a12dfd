// A full disk for tests: the limit on the size of files this process writes is
// lowered while the value lives (SIGXFSZ ignored, so a write past it fails
// with EFBIG instead of ending the test), and put back after.
#pragma once

#include <signal.h>
#include <sys/resource.h>

struct file_size_limit {
    struct rlimit saved;
    void (*old_handler)(int);
    explicit file_size_limit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        old_handler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit low = saved;
        low.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &low);
    }
    ~file_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, old_handler);
    }
};
