// The console as build/zendro runs it (same start-up, windows and loop), with a
// probe on its control cycle, for bench/xvfb_bench.py, which runs it on a
// virtual X display of its own. Not meant to be run by hand or offscreen.
//
// The probe times every tick where the cycle hands it on to the I/O dialog
// (the first thing a tick does), as bench_control_dialog_qt does, and keeps
// the periods that fall inside the measuring window. Environment:
//   ZENDRO_BENCH_WINDOW=FROM,SECONDS  the window, seconds after the start (3,60)
//   ZENDRO_BENCH_OPEN_IO=1            press the control dialog's I/O button once
//                                     the dialog is up, as the operator does
// At the end (SIGTERM) it prints "tick period median .. p99 .. max .." of the
// window on standard output, before the console's own shutdown.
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

enum { OPEN_IO_AFTER_MS = 1000 };

static struct {
    double start, from, until;  // ms of the monotonic clock
    double last;
    int open_io;                // 1: wanted, 2: asked for
    void (*next)(uint32_t now); // the I/O dialog's own hook once it is open
    std::vector<double> periods;
} probe;

static void probe_tick(uint32_t now);

// The cycle forwards its tick only while an I/O dialog exists: until the real
// one is open, the probe stands in for it (and writes no requests).
static int probe_exists(void) { return 1; }
static int probe_no_request(uint32_t) { return 0; }

// Presses "I/O" in the control dialog; the I/O dialog then installs its hooks,
// and the probe goes back in front of them.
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
    probe.next = ui.io_timer;
    ui_hooks hooks = {};
    hooks.io_timer = probe_tick;
    ui_install(&hooks);
}

static void probe_tick(uint32_t now)
{
    double t = bench_ms();
    if (t >= probe.from && t < probe.until && probe.last > 0)
        probe.periods.push_back(t - probe.last);
    probe.last = t;
    if (probe.open_io == 1 && t - probe.start >= OPEN_IO_AFTER_MS) {
        probe.open_io = 2;
        QMetaObject::invokeMethod(qApp, probe_press_io, Qt::QueuedConnection);
    }
    if (probe.next)
        probe.next(now);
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
    probe.periods.reserve((size_t)(seconds * 100 + 100));
    ui_hooks hooks = {};
    hooks.io_exists = probe_exists;
    hooks.io_request = probe_no_request;
    hooks.io_timer = probe_tick;
    ui_install(&hooks);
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
        if (probe.periods.empty())
            printf("tick period            none measured\n");
        else
            bench_print("tick period", probe.periods);
        code = startup_end(code);
    }
    fflush(stdout);
    fflush(stderr);
    _exit(code);
}
