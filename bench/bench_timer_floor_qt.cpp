// The floor under the console's own cost, for bench/xvfb_bench.py: an empty
// dialog of the toolkit on the display, with a precise 10 ms timer that does
// nothing, as the control cycle's timer is. What this costs, every console
// that ticks every 10 ms pays before it does any work. Runs until SIGTERM.
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <signal.h>
#include <stdlib.h>

enum { TICK_MS = 10, DIALOG_W = 400, DIALOG_H = 300 };

int main(int argc, char **argv)
{
    setenv("QT_NO_GLIB", "1", 0);  // as the console runs
    QApplication app(argc, argv);
    signal(SIGTERM, [](int) { _Exit(0); });
    QDialog dialog;
    dialog.resize(DIALOG_W, DIALOG_H);
    dialog.show();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start(TICK_MS);
    return app.exec();
}
