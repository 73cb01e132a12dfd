// The frame of the benchmarks that run the control cycle against the rcu2sim
// program on a pseudo-terminal of its own.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "base/log.h"
#include "base/station.h"
#include "link/kom8b.h"
#include "link/serial_link.h"
#include "tests/rcu2sim_child.h"

// The frame of a benchmark: argv[1] the seconds to run (60 unless told), the
// log and the journal in a temporary folder, the simulator started and the
// link opened to it; then `run`, and everything stopped and removed again.
// `sim_args` go to the simulator. Answers the program's exit code.
static inline int rcu2sim_bench(const char *name, int argc, char **argv, void (*run)(double seconds),
                                const std::vector<std::string> &sim_args = {})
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
    int ok = rcu2sim_start(&sim, sim_args);
    if (ok) {
        kom8b_set_address(KOM8B_CONSOLE_ADDRESS);
        link_set_device(sim.line.c_str());
        ok = link_start();
    }
    if (ok)
        run(seconds);
    else
        fprintf(stderr, "%s: rcu2sim did not start on a line (%s)\n", name, sim.line.c_str());
    link_stop();
    rcu2sim_stop(&sim);
    std::string cmd = std::string("rm -rf ") + dir;
    (void)system(cmd.c_str());
    return ok ? 0 : 1;
}
