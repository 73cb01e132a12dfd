// The control dialog itself against rcu2sim answering at once, on the
// offscreen platform: its own 10 ms timer drives the cycle for a given number
// of seconds (60 unless told). The tick period is taken where the cycle hands
// each tick on to the I/O dialog, so it is the period the operator's console
// really runs at, Qt's event loop and the label refreshes included.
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
#include "link/kom8b.h"

static struct {
    std::vector<double> periods;
    double last;
} bq;

static int bench_io_exists(void) { return 1; }
static int bench_io_request(uint32_t) { return 0; }

static void bench_io_timer(uint32_t)
{
    double t = rcu2sim_now_ms();
    if (bq.last > 0)
        bq.periods.push_back(t - bq.last);
    bq.last = t;
}

static void bench_dialog(double seconds)
{
    QDialog *dialog = control_dialog_create(nullptr);
    ui_hooks hooks = {};
    hooks.io_exists = bench_io_exists;
    hooks.io_timer = bench_io_timer;
    hooks.io_request = bench_io_request;
    ui_install(&hooks);
    dialog->show();
    double start = rcu2sim_now_ms();
    QTimer::singleShot((int)(seconds * 1000), dialog, [dialog] { dialog->reject(); });
    dialog->exec();
    double elapsed = (rcu2sim_now_ms() - start) / 1000.0;
    delete dialog;
    bench_print("dialog tick period", bq.periods);
    printf("transactions           %.2f per second collected (%u sent, %u collected, %u given up, %u restarts)\n",
           station.K8PC_RX / elapsed, station.K8PC_TX, station.K8PC_RX, station.K8PC_TO, station.K8PC_RES);
    printf("ideal                  %.2f per second at %d baud, %.2f on a pty (no frame times)\n",
           bench_ideal_rate(elapsed, BAUD), BAUD, bench_ideal_rate(elapsed, 0));
}

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return rcu2sim_bench("bench_control_dialog_qt", argc, argv, bench_dialog);
}
