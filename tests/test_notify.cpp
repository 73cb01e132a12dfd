// The notify protocol against a datagram socket of the test's own, standing
// in for the service manager: READY with the state line at the first tick,
// WATCHDOG pings by the tick counts, the state line when it changes,
// STOPPING, WATCHDOG_PID and WATCHDOG_USEC honoured, unusable addresses, and
// nothing at all without NOTIFY_SOCKET.
#include "base/notify.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/station.h"
#include "tests/file_text.h"
#include "tests/notify_manager.h"
#include "tests/scratch_folder.h"

class Notify : public testing::Test {
protected:
    char dir[64] = "/tmp/zendro-notify-XXXXXX";
    std::string log;

    void SetUp() override
    {
        log = scratch_open(dir);
        ASSERT_FALSE(log.empty());
        station_reset();
        station.operation.automatic = 1;
        for (const char *v : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
            unsetenv(v);
    }
    void TearDown() override
    {
        notify_reset();
        for (const char *v : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
            unsetenv(v);
        scratch_close(dir);
    }
    std::string abstract_name()
    {
        return "@zendro-notify-test-" + std::to_string(getpid()) + "-" + std::string(dir + 19);
    }
    // A manager on `name` that the console is pointed at, with the watchdog
    // interval `usec` (null: none).
    void open_with(manager_socket *m, const std::string &name, const char *usec)
    {
        ASSERT_TRUE(m->bind_to(name)) << name;
        setenv("NOTIFY_SOCKET", name.c_str(), 1);
        if (usec)
            setenv("WATCHDOG_USEC", usec, 1);
        ASSERT_EQ(notify_open(), 1);
    }
};

TEST_F(Notify, WithoutNotifySocketNothingIsOpenedOrSent)
{
    setenv("WATCHDOG_USEC", "200000", 1);
    EXPECT_EQ(notify_open(), 0);
    EXPECT_EQ(notify_watchdog_ms(), 0u);
    notify_tick(0);
    notify_tick(100000);
    notify_stopping();
    EXPECT_EQ(notify_send("READY=1"), 0);
    log_flush();
    EXPECT_EQ(file_text(log), "<missing>") << "and nothing is logged";
}

// A path and an abstract name alike: READY with the state at the first tick,
// then a ping whenever 100 ms of tick counts have passed, across the wrap.
TEST_F(Notify, ReadyOnTheFirstTickThenAPingEveryHalfInterval)
{
    for (const std::string &name : {std::string(dir) + "/notify", abstract_name()}) {
        manager_socket m;
        open_with(&m, name, "200000");
        EXPECT_EQ(notify_watchdog_ms(), 100u);
        uint32_t start = 0xFFFFFF00u;
        notify_tick(start);
        EXPECT_EQ(m.next(), "READY=1\nSTATUS=RCU2 neodpovida, automaticky, bez satelitu") << name;
        EXPECT_EQ(m.next(), "WATCHDOG=1") << name;
        std::vector<uint32_t> pings;
        for (uint32_t t = 10; t <= 1000; t += 10) {
            notify_tick(start + t);
            for (std::string d = m.next(); !d.empty(); d = m.next()) {
                EXPECT_EQ(d, "WATCHDOG=1") << name << " at " << t;
                pings.push_back(t);
            }
        }
        EXPECT_EQ(pings, (std::vector<uint32_t>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000})) << name;
        notify_reset();
    }
}

TEST_F(Notify, WatchdogPidAndUsecDecideWhetherThisProcessPings)
{
    std::string me = std::to_string(getpid()), other = std::to_string(getpid() + 1);
    const struct {
        const char *usec;
        std::string pid;  // "" unset
        uint32_t ping_ms;
    } cases[] = {
        {"30000000", "", 15000},
        {"30000000", me, 15000},
        {"30000000", other, 0},
        {"30000000", "12x", 0},
        {"1000", "", 1},
        {"99999999999999", "", 0x7FFFFFFFu},
        {"0", "", 0},
        {"-5", "", 0},
        {"10s", "", 0},
        {nullptr, "", 0},
    };
    for (const auto &c : cases) {
        manager_socket m;
        if (!c.pid.empty())
            setenv("WATCHDOG_PID", c.pid.c_str(), 1);
        open_with(&m, abstract_name(), c.usec);
        EXPECT_EQ(notify_watchdog_ms(), c.ping_ms) << (c.usec ? c.usec : "unset") << " pid " << c.pid;
        notify_tick(5);
        EXPECT_EQ(m.next().rfind("READY=1\n", 0), 0u);
        EXPECT_EQ(m.next(), c.ping_ms ? "WATCHDOG=1" : "") << (c.usec ? c.usec : "unset") << " pid " << c.pid;
        notify_tick(5 + 0x7FFFFFFFu);
        EXPECT_EQ(m.next(), c.ping_ms ? "WATCHDOG=1" : "");
        notify_reset();
        unsetenv("WATCHDOG_PID");
        unsetenv("WATCHDOG_USEC");
    }
}

// Looked at once a second, sent only when it changed; a satellite's name in
// UTF-8 with its control characters made spaces, so that a name cannot add
// an assignment of its own.
TEST_F(Notify, TheStateLineFollowsTheStationOnceASecondAsOneLine)
{
    manager_socket m;
    open_with(&m, abstract_name(), nullptr);
    notify_tick(0);
    EXPECT_EQ(m.next(), "READY=1\nSTATUS=RCU2 neodpovida, automaticky, bez satelitu");
    station.link.status_valid = 1;
    snprintf(station.tracking.satellite_name, sizeof station.tracking.satellite_name, "NOAA\n19 \x8A\rREADY=1");
    notify_tick(990);
    EXPECT_EQ(m.next(), "") << "not before a second";
    notify_tick(1000);
    EXPECT_EQ(m.next(), "STATUS=RCU2 odpovida, automaticky, satelit NOAA 19 \xC5\xA0 READY=1");
    notify_tick(2000);
    EXPECT_EQ(m.next(), "") << "unchanged";
    station.operation.safe_mode = 1;
    station.tracking.from_client = 1;
    snprintf(station.tracking.satellite_name, sizeof station.tracking.satellite_name, "127.0.0.1:40000");
    notify_tick(3000);
    EXPECT_EQ(m.next(), "STATUS=RCU2 odpovida, SAFE, klient 127.0.0.1:40000");
    station.operation.safe_mode = 0;
    station.tracking.from_client = 0;
    station.operation.automatic = 0;
    station.tracking.satellite_name[0] = 0;
    notify_tick(4000);
    EXPECT_EQ(m.next(), "STATUS=RCU2 odpovida, manualne, bez satelitu");
    notify_stopping();
    EXPECT_EQ(m.next(), "STOPPING=1\nSTATUS=ukonceni programu");
    // A name as long as the record allows still leaves one terminated line.
    memset(station.tracking.satellite_name, '\xE8', sizeof station.tracking.satellite_name);
    char line[NOTIFY_STATUS_SIZE];
    notify_status_line(line, sizeof line);
    EXPECT_LT(strlen(line), sizeof line);
    EXPECT_EQ(std::string(line).rfind("RCU2 odpovida, manualne, satelit \xC4\x8D\xC4\x8D", 0), 0u);
}

TEST_F(Notify, AnUnusableAddressIsLoggedAndIgnored)
{
    const char *bad[] = {"relative/notify", "vsock:2:1234", "@", "/"};
    std::string too_long = "/" + std::string(200, 'x');
    for (const char *name : bad) {
        setenv("NOTIFY_SOCKET", name, 1);
        EXPECT_EQ(notify_open(), 0) << name;
        notify_tick(0);
        EXPECT_EQ(notify_send("READY=1"), 0) << name;
    }
    setenv("NOTIFY_SOCKET", too_long.c_str(), 1);
    EXPECT_EQ(notify_open(), 0);
    log_flush();
    std::string logged = file_text(log);
    EXPECT_NE(logged.find("MAIN: NOTIFY_SOCKET nelze pouzit (vsock:2:1234).\r\n"), std::string::npos) << logged;
    size_t lines = 0;
    for (char c : logged)
        lines += c == '\n';
    EXPECT_EQ(lines, 5u) << logged;
}

// A manager gone away (nobody bound to the name any more): the sends fail and
// nothing else happens; the tick goes on.
TEST_F(Notify, AManagerThatIsGoneCostsTheTickNothingButTheFailedSend)
{
    {
        manager_socket m;
        open_with(&m, std::string(dir) + "/notify", "200000");
    }
    for (uint32_t t = 0; t < 2000; t += 10)
        notify_tick(t);
    notify_stopping();
    EXPECT_EQ(notify_send("WATCHDOG=1"), 0);
}

// A manager that is not listening yet at the first tick: READY goes again
// with each ping, or with each look at the state line without a watchdog,
// until one is taken, and never after.
TEST_F(Notify, ReadyIsSentAgainUntilTheManagerTakesIt)
{
    struct {
        const char *usec;
        uint32_t retry_ms;
    } rows[] = {{"200000", 100}, {nullptr, NOTIFY_STATUS_MS}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.retry_ms);
        std::string name = std::string(dir) + "/late";
        setenv("NOTIFY_SOCKET", name.c_str(), 1);
        if (row.usec)
            setenv("WATCHDOG_USEC", row.usec, 1);
        else
            unsetenv("WATCHDOG_USEC");
        ASSERT_EQ(notify_open(), 1);
        notify_tick(0);
        manager_socket m;
        ASSERT_TRUE(m.bind_to(name));
        notify_tick(row.retry_ms - 10);
        EXPECT_EQ(m.next(), "");
        notify_tick(row.retry_ms);
        EXPECT_EQ(m.next(), "READY=1\nSTATUS=RCU2 neodpovida, automaticky, bez satelitu");
        std::string after;
        for (uint32_t t = row.retry_ms + 10; t <= 5 * row.retry_ms; t += 10) {
            notify_tick(t);
            for (std::string d = m.next(); !d.empty(); d = m.next())
                after += d + ";";
        }
        EXPECT_EQ(after.find("READY"), std::string::npos) << after;
        notify_reset();
    }
}

// Something at the name that takes no datagram: a file, a folder, a stream
// socket. The console goes on, and says so once.
TEST_F(Notify, AnUnusableSocketIsLoggedOnce)
{
    std::string file = std::string(dir) + "/file", folder = std::string(dir) + "/folder",
                stream = std::string(dir) + "/stream";
    ASSERT_TRUE(write_text(file, "x"));
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", stream.c_str());
    ASSERT_EQ(bind(listener, (sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    for (const std::string &name : {file, folder, stream}) {
        SCOPED_TRACE(name);
        log_flush();
        unlink(log.c_str());
        setenv("NOTIFY_SOCKET", name.c_str(), 1);
        setenv("WATCHDOG_USEC", "200000", 1);
        ASSERT_EQ(notify_open(), 1);
        for (uint32_t t = 0; t <= 3000; t += 10)
            notify_tick(t);
        notify_stopping();
        log_flush();
        std::string logged = file_text(log);
        EXPECT_EQ(logged.rfind("MAIN: NOTIFY_SOCKET nelze pouzit (", 0), 0u) << logged;
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
        notify_reset();
    }
    close(listener);
    unlink(stream.c_str());
    unlink(file.c_str());
    rmdir(folder.c_str());
}
