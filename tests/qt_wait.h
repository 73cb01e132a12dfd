// Waiting in a widget test for a condition while the event loop runs.
#pragma once

#include <QTest>

#include <stdint.h>

#include "app/clock.h"

// Runs the event loop until `done()` holds or `ms` have passed; answers
// whether it holds.
template <class F> bool qt_wait_for(F done, int ms)
{
    uint32_t start = clock_tick();
    while (!done()) {
        if (clock_tick() - start > (uint32_t)ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}
