// The console as build/zendro runs it (same start-up, windows and loop), with a
// probe on its control cycle, for bench/xvfb_bench.py, which runs it on a
// virtual X display of its own. Not meant to be run by hand or offscreen.
//
// The probe sees every tick the cycle's driver runs and keeps, for those
// inside the measuring window, how late each ran after its tick of the 10 ms
// grid, and how many ran. Environment:
//   ZENDRO_BENCH_WINDOW=FROM,SECONDS  the window, seconds after the start (3,60)
//   ZENDRO_BENCH_OPEN_IO=1            press the control dialog's I/O button once
//                                     the dialog is up, as the operator does
// At the end (SIGTERM) it prints "tick lateness median .. p99 .. max .." and
// "ticks run .. per second" of the window on standard output, before the
// console's own shutdown.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMetaObject>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "app/main_window_qt.h"
#include "app/startup.h"
#include "base/ui.h"
#include "bench/bench_clock.h"
#include "bench/cycle_model.h"
#include "console/io_dialog_qt.h"
#include "control/cycle_qtcore.h"

enum { OPEN_IO_AFTER_MS = 1000 };

static struct {
    double start, from, until;  // ms of the monotonic clock
    int open_io;                // 1: wanted, 2: asked for
    long ticks;                 // ticks run inside the window
    std::vector<double> lateness;
} probe;

// Presses "I/O" in the control dialog, as the operator does.
static void probe_press_io(void)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (!dialog || !dialog->isVisible())
            continue;
        for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
            if (b->text() == QStringLiteral("I/O"))
                b->click();
    }
    if (!io_dialog_window())
        fprintf(stderr, "bench_console_xvfb_qt: the I/O dialog did not open\n");
}

// Every tick the driver runs: how late it runs after its tick of the grid.
static void probe_tick(uint32_t grid, uint32_t)
{
    double t = bench_ms();
    if (t >= probe.from && t < probe.until) {
        probe.ticks++;
        probe.lateness.push_back(cycle_lateness_ms(t, grid));
    }
    if (probe.open_io == 1 && t - probe.start >= OPEN_IO_AFTER_MS) {
        probe.open_io = 2;
        QMetaObject::invokeMethod(qApp, probe_press_io, Qt::QueuedConnection);
    }
}

static void probe_install(void)
{
    double from = 3, seconds = 60;
    if (const char *w = getenv("ZENDRO_BENCH_WINDOW"))
        if (sscanf(w, "%lf,%lf", &from, &seconds) != 2)
            from = 3, seconds = 60;
    const char *io = getenv("ZENDRO_BENCH_OPEN_IO");
    probe.start = bench_ms();
    probe.from = probe.start + from * 1000;
    probe.until = probe.from + seconds * 1000;
    probe.open_io = io && *io == '1';
    probe.lateness.reserve((size_t)(seconds * 100 + 100));
    cycle_set_probe(probe_tick);
}

int main(int argc, char **argv)
{
    char *line = startup_command_line(argc, argv);
    setenv("QT_NO_GLIB", "1", 0);
    startup_catch_signals();
    probe_install();
    int running = startup_begin(line ? line : "");
    free(line);
    int code = 0;
    if (running) {
        code = main_window_run();
        cycle_print_lateness(probe.lateness, probe.ticks, (probe.until - probe.from) / 1000);
        code = startup_end(code);
    }
    fflush(stdout);
    fflush(stderr);
    _exit(code);
}
