// The control cycle's driver on a real event loop: ticks that are due run
// even while the loop never gets to sleep.
#include "control/cycle_qtcore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <QEventLoop>
#include <QTimer>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "base/ui.h"
#include "control/control.h"
#include "link/kom8b.h"
#include "link/serial_link.h"
#include "tests/scratch_folder.h"

namespace {

int ticks_run;
void count_tick(uint32_t, uint32_t) { ticks_run++; }

class CycleDriver : public ::testing::Test {
protected:
    char dir[64] = "/tmp/zendro-cycle-driver-XXXXXX";

    void SetUp() override
    {
        ASSERT_FALSE(scratch_open(dir).empty());
        station_reset();
        kom8b_reset_all();
        control_reset();
        ui_reset();
        clock_release();
        std::string tty = std::string(dir) + "/no-such-tty";
        link_set_device(tty.c_str());  // nothing answers: after the first request the send step runs every tick
        ticks_run = 0;
        cycle_set_probe(count_tick);
    }

    void TearDown() override
    {
        cycle_stop();
        cycle_set_probe(nullptr);
        scratch_close(dir);
    }

    // Runs the loop until `ticks` ticks have run or `ms` have passed.
    void run_until_ticks(int ticks, int ms)
    {
        QEventLoop loop;
        QTimer check;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (ticks_run >= ticks || std::chrono::steady_clock::now() > end)
                loop.quit();
        });
        check.start(5);
        loop.exec();
    }
};

}  // namespace

// A loop that always has work (here a zero timer) plans again before each of
// its iterations; a timer that has fired must still get its tick.
TEST_F(CycleDriver, ABusyLoopStillRunsTheTicksThatAreDue)
{
    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [] {});
    busy.start(0);
    cycle_start();
    run_until_ticks(30, 10000);
    EXPECT_GE(ticks_run, 30);
    EXPECT_GE(station.link.requests_sent, 1u);
}

// Stopped, the cycle runs no tick, however long the loop runs.
TEST_F(CycleDriver, StoppedTheCycleRunsNoTick)
{
    cycle_start();
    run_until_ticks(3, 10000);
    ASSERT_GE(ticks_run, 3);
    cycle_stop();
    int seen = ticks_run;
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(ticks_run, seen);
}
