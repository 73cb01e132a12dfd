// The trackfeed program as a child process for tests: started from the build
// folder with its arguments, standard output on a descriptor of the test's
// choosing, and waited for with a time limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

static const char *const TRACKFEED = ZENDRO_BUILD_DIR "/trackfeed";

// Runs trackfeed with `args`; answers its pid (stdout to `out_fd` and stderr
// to `err_fd` when >= 0, else stderr to /dev/null).
inline pid_t trackfeed_spawn(const std::vector<std::string> &args, int out_fd = -1, int err_fd = -1)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        argv.push_back((char *)TRACKFEED);
        for (const std::string &a : args)
            argv.push_back((char *)a.c_str());
        argv.push_back(nullptr);
        if (out_fd >= 0)
            dup2(out_fd, 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(err_fd >= 0 ? err_fd : null, 2);
        execv(TRACKFEED, argv.data());
        _exit(127);
    }
    return pid;
}

// Waits up to `ms` for a child process; answers its exit status, or -1 after killing it.
inline int child_wait(pid_t pid, int ms)
{
    int status;
    for (int waited = 0; waited < ms; waited += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Runs trackfeed to its end and answers what it printed on stdout (on
// stderr with `errors`).
inline std::string trackfeed_output(const std::vector<std::string> &args, int *status, int ms = 10000,
                                    bool errors = false)
{
    int p[2];
    if (pipe(p) != 0)
        return "";
    pid_t pid = errors ? trackfeed_spawn(args, -1, p[1]) : trackfeed_spawn(args, p[1]);
    close(p[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        text.append(buf, (size_t)n);
    close(p[0]);
    *status = child_wait(pid, ms);
    return text;
}
