// The control cycle's driver: a precise 10 ms QtCore timer on the
// user-interface thread that calls control_tick.
#include "console/cycle_qtcore.h"

#include <QTimer>

#include "base/clock.h"
#include "console/control.h"

enum { CYCLE_TICK_MS = 10 };

static QTimer *cycle_timer;

void cycle_start(void)
{
    if (!cycle_timer) {
        cycle_timer = new QTimer;
        cycle_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(cycle_timer, &QTimer::timeout, [] { control_tick(); });
    }
    cycle_timer->stop();
    control_init(clock_tick());
    cycle_timer->start(CYCLE_TICK_MS);
}

void cycle_stop(void)
{
    if (cycle_timer)
        cycle_timer->stop();
}
