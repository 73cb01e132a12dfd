// Waiting in a widget test for a condition while the event loop runs.
#pragma once

#include <QTest>

#include <chrono>

// Runs the event loop until `done()` holds or `ms` have passed; answers
// whether it holds. The time is the system's monotonic clock, not the
// console's tick count, which a test may have frozen.
template <class F> bool qt_wait_for(F done, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QTest::qWait(20);
    }
    return true;
}
