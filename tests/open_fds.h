// The descriptors this process holds, for tests that check a server frees
// the ones it took.
#pragma once

#include <dirent.h>

// The entries of /proc/self/fd (the directory's own descriptor among them).
inline int open_fds(void)
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (d && readdir(d))
        n++;
    if (d)
        closedir(d);
    return n;
}
