// The rcu2sim program as a child process for tests and benchmarks: started
// from the build folder with its standard output on a pipe, the
// pseudo-terminal it names on its first line, and its stop.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

struct rcu2sim_child {
    pid_t pid = -1;
    int out = -1;      // the child's standard output
    std::string line;  // the pseudo-terminal it listens on
};

static const char *const rcu2sim_program = ZENDRO_BUILD_DIR "/rcu2sim";

static inline double rcu2sim_now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Appends to `line` what `fd` gives up to a newline, for at most `ms`; answers
// 1 when the newline came, 0 on a timeout, the end of the output or an error.
static inline int rcu2sim_read_line(int fd, std::string *line, int ms)
{
    double start = rcu2sim_now_ms();
    char ch;
    while (rcu2sim_now_ms() - start < ms) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        if (read(fd, &ch, 1) != 1)
            return 0;
        if (ch == '\n')
            return 1;
        *line += ch;
    }
    return 0;
}

// Starts the simulator with `args`; answers 1 once it has named its line
// (within 5 s), 0 otherwise (then rcu2sim_stop is still due).
static inline int rcu2sim_start(rcu2sim_child *c, const std::vector<std::string> &args = {})
{
    int out[2];
    if (pipe(out) != 0)
        return 0;
    std::vector<std::string> all = {rcu2sim_program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : all)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    int rc = posix_spawn(&c->pid, rcu2sim_program, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    c->out = out[0];
    c->line.clear();
    if (rc != 0) {
        c->pid = -1;
        return 0;
    }
    return rcu2sim_read_line(c->out, &c->line, 5000) && !c->line.empty();
}

// Sends `sig` to the child and waits for it, killing it when it has not ended
// within 3 s, and closes its output. Answers its wait status, -1 when no child
// ran. Safe to call again.
static inline int rcu2sim_stop(rcu2sim_child *c, int sig = SIGTERM)
{
    int status = -1;
    if (c->pid > 0) {
        kill(c->pid, sig);
        double start = rcu2sim_now_ms();
        while (waitpid(c->pid, &status, WNOHANG) == 0) {
            if (rcu2sim_now_ms() - start > 3000) {
                kill(c->pid, SIGKILL);
                waitpid(c->pid, &status, 0);
                break;
            }
            usleep(10000);
        }
        c->pid = -1;
    }
    if (c->out >= 0)
        close(c->out);
    c->out = -1;
    return status;
}

// Raw line settings on a pseudo-terminal a test opens, so that frame bytes
// pass through unchanged.
static inline void rcu2sim_make_raw(int fd)
{
    struct termios t;
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}
