// The control dialog itself against rcu2sim answering at once, on the
// offscreen platform: its own cycle driver runs the cycle for a given number
// of seconds (60 unless told). Each tick the driver runs is timed against its
// tick of the 10 ms grid, so the lateness is what the operator's console
// really runs with, Qt's event loop and the label refreshes included.
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "base/station.h"
#include "base/ui.h"
#include "bench/cycle_model.h"
#include "bench/rcu2sim_bench.h"
#include "console/control_dialog_qt.h"
#include "control/cycle_qtcore.h"
#include "link/kom8b.h"

static struct {
    std::vector<double> lateness;
    long ticks;
} bq;

static void bench_tick(uint32_t grid, uint32_t)
{
    bq.ticks++;
    bq.lateness.push_back(cycle_lateness_ms(rcu2sim_now_ms(), grid));
}

static void bench_dialog(double seconds)
{
    QDialog *dialog = control_dialog_create(nullptr);
    cycle_set_probe(bench_tick);
    dialog->show();
    double start = rcu2sim_now_ms();
    QTimer::singleShot((int)(seconds * 1000), dialog, [dialog] { dialog->reject(); });
    dialog->exec();
    double elapsed = (rcu2sim_now_ms() - start) / 1000.0;
    delete dialog;
    cycle_set_probe(nullptr);
    if (bq.lateness.empty()) {
        printf("dialog tick lateness   none measured\n");
    } else {
        bench_print("dialog tick lateness", bq.lateness);
        printf("dialog ticks run       %.1f per second (of 100 on the grid)\n", bq.ticks / elapsed);
    }
    printf("transactions           %.2f per second collected (%u sent, %u collected, %u given up, %u restarts)\n",
           station.link.responses_received / elapsed, station.link.requests_sent, station.link.responses_received, station.link.timeouts, station.link.restarts);
    printf("ideal                  %.2f per second at %d baud, %.2f on a pty (no frame times)\n",
           bench_ideal_rate(elapsed, BAUD), BAUD, bench_ideal_rate(elapsed, 0));
}

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return rcu2sim_bench("bench_control_dialog_qt", argc, argv, bench_dialog);
}
