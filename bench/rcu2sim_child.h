// The rcu2sim program as a child process on a pseudo-terminal of its own, and
// the frame of the benchmarks that run the control cycle against it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "app/log.h"
#include "app/station.h"
#include "link/kom8b.h"

extern char **environ;

struct rcu2sim_child {
    pid_t pid = -1;
    int out = -1;      // the child's standard output
    std::string line;  // the pseudo-terminal it listens on
};

static inline double rcu2sim_now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Starts the simulator next to the benchmark; answers 1 once it has named its
// line (within 5 s), 0 otherwise (the child may still have to be stopped).
static inline int rcu2sim_start(rcu2sim_child *c)
{
    const char *program = ZENDRO_BUILD_DIR "/rcu2sim";
    int out[2];
    if (pipe(out) != 0)
        return 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    char *argv[] = {const_cast<char *>(program), nullptr};
    int rc = posix_spawn(&c->pid, program, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    c->out = out[0];
    if (rc != 0) {
        c->pid = -1;
        return 0;
    }
    double start = rcu2sim_now_ms();
    char ch;
    while (rcu2sim_now_ms() - start < 5000) {
        struct pollfd p = {c->out, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        if (read(c->out, &ch, 1) != 1)
            return 0;
        if (ch == '\n')
            return !c->line.empty();
        c->line += ch;
    }
    return 0;
}

static inline void rcu2sim_stop(rcu2sim_child *c)
{
    if (c->pid > 0) {
        kill(c->pid, SIGTERM);
        waitpid(c->pid, nullptr, 0);
        c->pid = -1;
    }
    if (c->out >= 0)
        close(c->out);
    c->out = -1;
}

// The frame of a benchmark: argv[1] the seconds to run (60 unless told), the
// log and the journal in a temporary folder, the simulator started and the
// link opened to it; then `run`, and everything stopped and removed again.
// Answers the program's exit code.
static inline int rcu2sim_bench(const char *name, int argc, char **argv, void (*run)(double seconds))
{
    double seconds = argc > 1 ? atof(argv[1]) : 60;
    if (seconds <= 0 || seconds > 3600) {
        fprintf(stderr, "usage: %s [seconds, 1 to 3600]\n", name);
        return 2;
    }
    char dir[] = "/tmp/bench_rcu2sim.XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    std::string log = std::string(dir) + "/Zendro.log";
    log_set_path(log.c_str());
    snprintf(settings.journal_folder, sizeof settings.journal_folder, "%s", dir);
    settings.safe_timeout = 30;
    rcu2sim_child sim;
    int ok = rcu2sim_start(&sim);
    if (ok) {
        kom8b_set_address(KOM8B_CONSOLE_ADDRESS);
        kom8b_set_device(sim.line.c_str());
        ok = kom8b_start();
    }
    if (ok)
        run(seconds);
    else
        fprintf(stderr, "%s: rcu2sim did not start on a line (%s)\n", name, sim.line.c_str());
    kom8b_stop();
    rcu2sim_stop(&sim);
    std::string cmd = std::string("rm -rf ") + dir;
    (void)system(cmd.c_str());
    return ok ? 0 : 1;
}
