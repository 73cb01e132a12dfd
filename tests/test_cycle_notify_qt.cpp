// The watchdog's pings come from the running control cycle on its real
// driver (the QtCore timer both consoles use): they arrive while it ticks,
// stop while a tick hangs (the after-tick seam holds one tick, as a stuck
// write or a deadlock would: no other thread pings), come back when it goes
// on, and stop while the cycle's timer stands still and the event loop runs
// on (no other timer pings).
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/log.h"
#include "base/notify.h"
#include "base/station.h"
#include "control/control.h"
#include "control/cycle_qtcore.h"
#include "link/kom8b.h"
#include "link/serial_link.h"
#include "tests/notify_manager.h"
#include "tests/qt_wait.h"
#include "tests/scratch_folder.h"

enum { PING_MS = 50, STALL_PINGS = 4 };

static manager_socket manager;

static struct {
    int pings, ready;
    int stall;           // the next tick hangs
    int during_stall;    // datagrams that came while it hung
    int stalled;         // a tick has hung
} mg;

// Reads what has come; answers the number of datagrams.
static int drain(int ms)
{
    int n = 0;
    pollfd p = {manager.fd, POLLIN, 0};
    while (poll(&p, 1, ms) > 0) {
        char buf[512];
        ssize_t got = recv(manager.fd, buf, sizeof buf - 1, 0);
        if (got <= 0)
            break;
        buf[got] = '\0';
        mg.pings += strcmp(buf, "WATCHDOG=1") == 0;
        mg.ready += strncmp(buf, "READY=1\n", 8) == 0;
        n++;
        ms = 0;
    }
    return n;
}

// The seam: one tick that hangs for several ping periods. What was sent
// before it is read first; nothing may come while it hangs.
static void hanging_tick(uint32_t)
{
    if (!mg.stall)
        return;
    mg.stall = 0;
    drain(0);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(STALL_PINGS * PING_MS);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p = {manager.fd, POLLIN, 0};
        if (poll(&p, 1, 10) > 0)
            mg.during_stall += drain(0);
    }
    mg.stalled = 1;
}

TEST(CycleNotify, PingsComeFromTheRunningCycleAndStopWhileATickHangs)
{
    char dir[] = "/tmp/zendro-cycle-notify-XXXXXX";
    ASSERT_FALSE(scratch_open(dir).empty());
    station_reset();
    control_reset();
    kom8b_reset_all();
    // No RCU2: should the link watchdog restart the link, it opens nothing.
    link_set_device((std::string(dir) + "/no-rcu2").c_str());
    memset(&mg, 0, sizeof mg);
    std::string name = std::string("@") + (dir + 1);
    ASSERT_TRUE(manager.bind_to(name));
    setenv("NOTIFY_SOCKET", name.c_str(), 1);
    setenv("WATCHDOG_USEC", std::to_string(2 * PING_MS * 1000).c_str(), 1);
    ASSERT_EQ(notify_open(), 1);
    control_set_after_tick(hanging_tick);

    cycle_start();
    EXPECT_TRUE(qt_wait_for([] { return drain(0), mg.ready == 1 && mg.pings >= 3; }, 10000)) << mg.pings;
    mg.stall = 1;
    EXPECT_TRUE(qt_wait_for([] { return mg.stalled; }, 10000));
    EXPECT_EQ(mg.during_stall, 0) << "no ping while the cycle hangs";
    int before = mg.pings;
    EXPECT_TRUE(qt_wait_for([before] { return drain(0), mg.pings > before; }, 10000)) << "pings again after it";
    // A cycle that stands still while the event loop runs on sends nothing either.
    cycle_stop();
    drain(0);
    before = mg.pings;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(STALL_PINGS * PING_MS);
    qt_wait_for([end] { return drain(0), std::chrono::steady_clock::now() > end; }, 10000);
    EXPECT_EQ(mg.pings, before) << "no ping while the cycle is stopped";

    link_stop();
    link_set_device("");
    control_set_after_tick(nullptr);
    notify_reset();
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    close(manager.fd);
    manager.fd = -1;
    scratch_close(dir);
}
