// The serial link over a real pseudo-terminal pair: the test holds the master
// side and plays the RCU2, the link opens the slave side as its port.
#include "link/kom8b.h"
#include "link/serial_link.h"
#include "link/serial_port.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/station.h"
#include "tests/kom8b_frames.h"
#include "tests/scratch_folder.h"


static int port_fd = -1;
static void capture_port_write(uint8_t b) { sport_write(port_fd, &b, 1); }

static void sleep_ms(int ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// The helpers' time-outs run on the steady clock, so that a test may hold the
// link's tick count still.
static bool past(std::chrono::steady_clock::time_point begin, int ms)
{
    return std::chrono::steady_clock::now() - begin > std::chrono::milliseconds(ms);
}

static int wait_until(const std::function<bool()> &done, int ms)
{
    auto begin = std::chrono::steady_clock::now();
    while (!done()) {
        if (past(begin, ms))
            return 0;
        sleep_ms(1);
    }
    return 1;
}

class SerialLinkTest : public testing::Test {
protected:
    char dir[64] = "/tmp/zendro-link-XXXXXX";
    std::string link_path;  // a symbolic link to the current slave, as /dev/serial/by-id would be
    int master = -1;

    void SetUp() override
    {
        kom8b_reset_all();
        station_reset();
        kom8b_set_address(KOM8B_CONSOLE_ADDRESS);
        ASSERT_FALSE(scratch_open(dir).empty());
        link_path = std::string(dir) + "/rcu2";
        ASSERT_TRUE(new_peer());
        link_set_device(link_path.c_str());
    }
    void TearDown() override
    {
        link_stop();
        link_set_device("");
        if (master >= 0)
            close(master);
        scratch_close(dir);
        kom8b_reset_all();
    }

    // A fresh pty pair behind link_path; the test keeps only the master.
    bool new_peer()
    {
        int slave = -1;
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return false;
        close(slave);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        unlink(link_path.c_str());
        return symlink(name, link_path.c_str()) == 0;
    }
    void peer_write(const bytes &b)
    {
        ASSERT_EQ(write(master, b.data(), b.size()), (ssize_t)b.size());
    }
    // Reads `count` bytes from the master within `ms`; `first_tick` gets the
    // tick at which the first one was seen.
    bytes peer_read(size_t count, int ms, uint32_t *first_tick = nullptr)
    {
        bytes got;
        auto begin = std::chrono::steady_clock::now();
        while (got.size() < count && !past(begin, ms)) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0)
                continue;
            uint8_t buf[256];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                if (got.empty() && first_tick)
                    *first_tick = clock_tick();
                got.insert(got.end(), buf, buf + n);
            }
        }
        return got;
    }
    void compose(uint8_t command)
    {
        ASSERT_TRUE(wait_until([] { return kom8b_idle() == 1; }, 1000));
        kom8b_frame.address = KOM8B_RCU2_ADDRESS;
        kom8b_frame.command = command;
    }
    // One whole transaction: the request seen on the line, the answer collected.
    void exchange(uint8_t command)
    {
        compose(command);
        kom8b_send();
        uint8_t zeros[8] = {0};
        ASSERT_EQ(peer_read(13, 2000), short_frame(KOM8B_RCU2_ADDRESS, command, zeros));
        uint8_t answer[8] = {command, 1, 2, 3, 4, 5, 6, 7};
        peer_write(short_frame(KOM8B_CONSOLE_ADDRESS, (uint8_t)(command + 128), answer));
        ASSERT_TRUE(wait_until([] { return kom8b_response_ready() == 1; }, 2000));
        EXPECT_EQ(kom8b_frame.command, command + 128);
        EXPECT_EQ(kom8b_frame.data[0], command);
        kom8b_reset();
    }
};

TEST_F(SerialLinkTest, RequestGoesOutWholeAndNoEarlierThan20ms)
{
    ASSERT_EQ(link_start(), 1);
    // Idle gaps before some requests let the thread sleep, so the `now` that
    // kom8b_send sees is old; the delay still counts from the call.
    const int idle_before[] = {0, 0, 70, 5, 130, 0};
    for (int gap : idle_before) {
        SCOPED_TRACE(gap);
        sleep_ms(gap);
        compose(105);
        uint32_t called = clock_tick();
        kom8b_send();
        uint32_t first = 0;
        bytes got = peer_read(13, 2000, &first);
        EXPECT_EQ(got, (bytes{0x3C, 0x01, 0x69, 0, 0, 0, 0, 0, 0, 0, 0, 0x6A, 0x3E}));
        EXPECT_GE(first - called, (uint32_t)KOM8B_SEND_DELAY_MS);
        uint8_t answer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        peer_write(short_frame(0, 105 + 128, answer));
        ASSERT_TRUE(wait_until([] { return kom8b_response_ready() == 1; }, 2000));
        EXPECT_EQ(kom8b_frame.data[7], 9);
        kom8b_reset();
    }
    EXPECT_EQ(station_tx_bytes(), 6u * 13);
    EXPECT_EQ(station_rx_bytes(), 6u * 13);
}

// Between passes the thread sleeps only until the next time rule can fire.
TEST_F(SerialLinkTest, SleepEndsWhenTheNextTimeRuleIsDue)
{
    struct {
        const char *name;
        uint8_t state;
        uint32_t quiet;
        int wait;
    } cases[] = {
        {"at rest", KOM8B_RS_RELAX, 0, LINK_IDLE_WAIT_MS},
        {"response waiting", KOM8B_RS_OK, 10000, LINK_IDLE_WAIT_MS},
        {"long frame midway", KOM8B_RS_LDATA, 10000, LINK_IDLE_WAIT_MS},
        {"send delay begun", KOM8B_SS_DELAY, 0, 20},
        {"send delay half over", KOM8B_SS_DELAY, 5, 15},
        {"send delay over", KOM8B_SS_DELAY, 25, 1},
        {"frame going out", KOM8B_SS_DATA3, 0, 1},
        {"short frame, silence far", KOM8B_RS_B2, 10, 90},
        {"short frame, silence near", KOM8B_RS_B2, 80, 20},
        {"short frame, silence due", KOM8B_RS_CHSUM, 150, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kom8b_begin(1000);
        kom8b_force_state(c.state);
        EXPECT_EQ(link_wait_ms(1000 + c.quiet), c.wait);
    }
}

// One pass at a time on the port, so that each read can be seen: 700 waiting
// bytes are read as 512 and 188, in order (the frame straddles the boundary).
TEST_F(SerialLinkTest, PassReadsAtMost512BytesInOrder)
{
    int fd = sport_open(link_path.c_str());
    ASSERT_GE(fd, 0);
    kom8b_begin(5000);
    const uint8_t data[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    bytes stream(505, 'x');
    bytes frame = short_frame(0, 0xE9, data);
    stream.insert(stream.end(), frame.begin(), frame.end());
    stream.resize(700, 'y');
    peer_write(stream);
    ASSERT_TRUE(wait_until([&] { return sport_waiting_in(fd) == 700; }, 2000));

    uint8_t buffer[LINK_READ_SIZE];
    EXPECT_EQ(link_pass(fd, 5001, buffer), 1);
    EXPECT_EQ(station_rx_bytes(), 512u);
    EXPECT_EQ(kom8b_get_state(), KOM8B_RS_B5) << "seven bytes of the frame were in the first read";
    EXPECT_EQ(sport_waiting_in(fd), 188);
    EXPECT_EQ(link_pass(fd, 5002, buffer), 1);
    EXPECT_EQ(station_rx_bytes(), 700u);
    ASSERT_EQ(kom8b_response_ready(), 1);
    EXPECT_EQ(memcmp(kom8b_frame.data, data, 8), 0);
    EXPECT_EQ(link_pass(fd, 5003, buffer), 1);
    EXPECT_EQ(station_rx_bytes(), 700u);
    sport_close(fd);
}

TEST_F(SerialLinkTest, PassPumpsTheWholeFrameOnceTheDelayIsOver)
{
    int fd = sport_open(link_path.c_str());
    ASSERT_GE(fd, 0);
    kom8b_begin(100);
    compose(4);
    kom8b_send();
    uint8_t buffer[LINK_READ_SIZE];
    for (uint32_t t = 100; t < 120; t++)
        link_pass(fd, t, buffer);
    EXPECT_EQ(kom8b_get_state(), KOM8B_SS_DELAY);
    EXPECT_EQ(station_tx_bytes(), 0u);
    link_pass(fd, 120, buffer);  // the delay test passes; the output queue empty, the frame goes out
    EXPECT_EQ(station_tx_bytes(), 13u);
    EXPECT_EQ(kom8b_get_state(), KOM8B_RS_RELAX);
    sport_close(fd);
}

// A late answer still coming in when a request is handed over: the request
// waits until the line has been quiet for the delay, not only 20 ms from
// the hand-over, so that it does not go out over the answer's last bytes.
TEST_F(SerialLinkTest, ARequestWaitsForALateAnswerToEnd)
{
    int fd = sport_open(link_path.c_str());
    ASSERT_GE(fd, 0);
    kom8b_begin(100);
    compose(4);
    kom8b_send();
    uint8_t buffer[LINK_READ_SIZE], stale[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    bytes late = short_frame(KOM8B_CONSOLE_ADDRESS, 0x85, stale);
    for (uint32_t t = 100; t < 140; t++) {
        if (t % 5 == 0 && t <= 130) {  // a byte every 5 ms up to 130
            peer_write(bytes(late.begin() + (t - 100) / 5, late.begin() + (t - 100) / 5 + 1));
            ASSERT_TRUE(wait_until([&] { return sport_waiting_in(fd) > 0; }, 2000));
        }
        link_pass(fd, t, buffer);
        ASSERT_EQ(station_tx_bytes(), 0u) << "sent at " << t;
    }
    for (uint32_t t = 140; t <= 150; t++)
        link_pass(fd, t, buffer);
    EXPECT_EQ(station_tx_bytes(), 13u);
    sport_close(fd);
}

// While the output queue is busy a pass writes one byte; the pass that writes
// the last one already listens again, so a prompt answer is not lost.
TEST_F(SerialLinkTest, BusyOutputQueueSendsOneBytePerPassAndKeepsTheAnswer)
{
    int fd = sport_open(link_path.c_str());
    ASSERT_GE(fd, 0);
    kom8b_set_writer(capture_port_write);
    port_fd = fd;
    kom8b_begin(100);
    compose(5);
    kom8b_frame.data[0] = 1;
    kom8b_send();
    uint8_t buffer[LINK_READ_SIZE];
    link_step(fd, 100, buffer, 0, 1);  // woken by the send
    link_step(fd, 120, buffer, 0, 1);
    EXPECT_EQ(kom8b_get_state(), KOM8B_SS_START);
    for (int i = 1; i <= 13; i++) {
        link_step(fd, (uint32_t)(120 + i), buffer, 0, 1);
        EXPECT_EQ(station_tx_bytes(), (uint64_t)i);
    }
    EXPECT_EQ(kom8b_get_state(), KOM8B_RS_RELAX);
    const uint8_t polar[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(peer_read(13, 1000), short_frame(KOM8B_RCU2_ADDRESS, 5, polar));
    peer_write(short_frame(0, 133, polar));
    ASSERT_TRUE(wait_until([&] { return sport_waiting_in(fd) == 13; }, 2000));
    link_step(fd, 140, buffer, 13, 0);
    EXPECT_EQ(kom8b_response_ready(), 1);
    sport_close(fd);
}

TEST_F(SerialLinkTest, HalfFrameIsDroppedAfter100msOfSilence)
{
    ASSERT_EQ(link_start(), 1);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    bytes frame = short_frame(0, 0x85, data);

    // A short pause inside a frame is fine.
    peer_write(bytes(frame.begin(), frame.begin() + 6));
    sleep_ms(30);
    peer_write(bytes(frame.begin() + 6, frame.end()));
    ASSERT_TRUE(wait_until([] { return kom8b_response_ready() == 1; }, 2000));
    kom8b_reset();

    // A long one abandons it; the rest is noise.
    peer_write(bytes(frame.begin(), frame.begin() + 6));
    ASSERT_TRUE(wait_until([] { return kom8b_get_state() == KOM8B_RS_B4; }, 2000));
    ASSERT_TRUE(wait_until([] { return kom8b_get_state() == KOM8B_RS_RELAX; }, 2000));
    peer_write(bytes(frame.begin() + 6, frame.end()));
    sleep_ms(50);
    EXPECT_EQ(kom8b_response_ready(), 0);
    EXPECT_EQ(kom8b_get_state(), KOM8B_RS_RELAX);
    peer_write(frame);
    EXPECT_TRUE(wait_until([] { return kom8b_response_ready() == 1; }, 2000));
}

TEST_F(SerialLinkTest, StopsPromptlyAndRestartsWithCountersKept)
{
    ASSERT_EQ(link_start(), 1);
    EXPECT_EQ(link_start(), 0) << "already started";
    exchange(5);
    for (int round = 1; round <= 3; round++) {
        SCOPED_TRACE(round);
        uint32_t begin = clock_tick();
        link_stop();
        // The bound is 500 ms; an idle thread ends within a few passes.
        EXPECT_LE(clock_tick() - begin, (uint32_t)LINK_STOP_WAIT_MS);
        link_stop();  // not started: nothing happens
        EXPECT_EQ(station_tx_bytes(), 13u * round);
        EXPECT_EQ(station_rx_bytes(), 13u * round);
        ASSERT_EQ(link_start(), 1);
        EXPECT_EQ(kom8b_get_state(), KOM8B_RS_RELAX);
        exchange(9);
    }
    EXPECT_EQ(station_tx_bytes(), 13u * 4);
}

TEST_F(SerialLinkTest, RestartClearsAResponseLeftWaiting)
{
    ASSERT_EQ(link_start(), 1);
    const uint8_t data[8] = {0};
    peer_write(short_frame(0, 0x88, data));
    ASSERT_TRUE(wait_until([] { return kom8b_response_ready() == 1; }, 2000));
    link_stop();
    ASSERT_EQ(link_start(), 1);
    EXPECT_EQ(kom8b_response_ready(), 0);
    EXPECT_EQ(kom8b_idle(), 1);
}

TEST_F(SerialLinkTest, PortsThatCannotBeUsedGiveZero)
{
    std::string file = std::string(dir) + "/plain";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    const std::string bad[] = {std::string(dir) + "/missing", file, dir, "/dev/null"};
    for (const std::string &path : bad) {
        SCOPED_TRACE(path);
        link_set_device(path.c_str());
        EXPECT_EQ(link_start(), 0);
        link_stop();
    }
    unlink(file.c_str());

    // A path too long for the device name is not cut down to another device
    // (cut at the buffer, this one would name the pty).
    std::string long_path = std::string(SPORT_PATH_SIZE - 1 - link_path.size(), '/') + link_path + "x";
    link_set_device(long_path.c_str());
    EXPECT_EQ(link_start(), 0);

    // Held by another program (TIOCEXCL keeps out others, the lock keeps out root).
    link_set_device(link_path.c_str());
    int other = open(link_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    ioctl(other, TIOCEXCL);
    EXPECT_EQ(link_start(), 0);
    ioctl(other, TIOCNXCL);
    close(other);
    ASSERT_EQ(link_start(), 1);
    exchange(4);

    // While the link holds it, nobody else gets it either.
    EXPECT_LT(sport_open(link_path.c_str()), 0);
}

TEST_F(SerialLinkTest, ComPortNumbersNameTtySDevices)
{
    struct {
        uint8_t port;
        const char *name;
        int ok;
    } cases[] = {{1, "/dev/ttyS0", 1}, {2, "/dev/ttyS1", 1}, {3, "/dev/ttyS2", 1},
                 {10, "/dev/ttyS9", 1}, {99, "/dev/ttyS98", 1}, {0, "", 0}};
    for (const auto &c : cases) {
        char name[SPORT_PATH_SIZE];
        EXPECT_EQ(sport_device_name(c.port, name, sizeof name), c.ok) << (int)c.port;
        EXPECT_STREQ(name, c.name);
    }
    link_set_device("");
    link_set_port(0);
    EXPECT_EQ(link_start(), 0);
}

TEST_F(SerialLinkTest, VanishedDeviceLeavesTheThreadStoppableAndComesBack)
{
    ASSERT_EQ(link_start(), 1);
    exchange(5);
    close(master);  // the peer goes away and the device with it
    master = -1;
    ASSERT_TRUE(wait_until([] { return link_device_lost() == 1; }, 2000));
    compose(9);  // a request into the void is counted as sent, no harm done
    kom8b_send();
    sleep_ms(100);
    uint32_t begin = clock_tick();
    link_stop();
    EXPECT_LE(clock_tick() - begin, (uint32_t)LINK_STOP_WAIT_MS);
    EXPECT_EQ(link_start(), 0) << "nothing to open while it is gone";

    ASSERT_TRUE(new_peer());
    ASSERT_EQ(link_start(), 1);
    EXPECT_EQ(link_device_lost(), 0);
    exchange(5);
}

static std::atomic<int> writer_blocked;
static std::atomic<int> writer_release;

// A port write that hangs until the test lets it go (at most 5 s).
static void hanging_write(uint8_t)
{
    writer_blocked.store(1);
    uint32_t begin = clock_tick();
    while (!writer_release.load() && clock_tick() - begin < 5000)
        sleep_ms(1);
}

TEST_F(SerialLinkTest, StopReturnsInTimeEvenWhenTheThreadHangs)
{
    writer_blocked.store(0);
    writer_release.store(0);
    ASSERT_EQ(link_start(), 1);
    kom8b_set_writer(hanging_write);
    compose(5);
    kom8b_send();
    ASSERT_TRUE(wait_until([] { return writer_blocked.load() == 1; }, 2000));
    uint32_t begin = clock_tick();
    link_stop();
    EXPECT_LE(clock_tick() - begin, (uint32_t)LINK_STOP_WAIT_MS + 100);
    // The abandoned thread still holds the port until its write returns.
    EXPECT_EQ(link_start(), 0);
    writer_release.store(1);
    ASSERT_TRUE(wait_until([] { return link_start() == 1; }, 2000));
    peer_read(64, 100);  // whatever the abandoned thread wrote
    kom8b_reset();
    exchange(9);
}

// The link thread samples `now`, then looks at the codec. A request handed
// over in between (the thread was held there for 15 ms) is younger than the
// pass's `now`: its 20 ms count from a tick read once it was seen, not from
// `now`, or it would leave 5 ms after its hand-over.
static void hand_over_15_ms_late(void)
{
    clock_set_tick(1015);
    kom8b_send();
}

TEST_F(SerialLinkTest, RequestHandedOverAfterThePassSampledNowKeepsItsDelay)
{
    int fd = sport_open(link_path.c_str());
    ASSERT_GE(fd, 0);
    uint8_t buffer[LINK_READ_SIZE];
    kom8b_begin(1000);
    kom8b_set_clock(clock_tick);  // as link_start installs it
    clock_set_tick(1000);
    link_step(fd, 1000, buffer, 0, 0);  // a pass at rest
    compose(4);
    link_set_test_seam(hand_over_15_ms_late);
    link_step(fd, 1000, buffer, 0, 0);
    link_set_test_seam(nullptr);
    for (uint32_t t = 1016; t < 1035; t++) {  // the clock reads 1015 since the hand-over
        clock_set_tick(t);
        link_step(fd, t, buffer, 0, 0);
        ASSERT_EQ(kom8b_get_state(), KOM8B_SS_DELAY) << "left at " << t;
    }
    clock_set_tick(1035);
    link_step(fd, 1035, buffer, 0, 0);
    EXPECT_EQ(station_tx_bytes(), 13u) << "20 ms after the hand-over it goes";
    clock_release();
    sport_close(fd);
}

// The same interleaving on the running thread, where kom8b_send's waker notes
// the hand-over's tick and arms the thread's timer instead of waking it: the
// pass that sampled `now` before the hand-over must not send, however long the
// clock stands still, and the frame goes once it reads 20 ms past the hand-over.
static std::atomic<int> hand_over_armed;

static void hand_over_once_15_ms_late(void)
{
    if (hand_over_armed.exchange(0, std::memory_order_acquire))
        hand_over_15_ms_late();
}

TEST_F(SerialLinkTest, RequestHandedOverDuringARunningPassKeepsItsDelay)
{
    clock_set_tick(1000);
    link_set_test_seam(hand_over_once_15_ms_late);
    ASSERT_EQ(link_start(), 1);
    compose(4);
    hand_over_armed.store(1, std::memory_order_release);
    ASSERT_TRUE(wait_until([] { return kom8b_send_count() == 1; }, 2000));
    EXPECT_TRUE(peer_read(1, 100).empty()) << "the clock still reads 1015: nothing may leave";
    clock_set_tick(1034);
    EXPECT_TRUE(peer_read(1, 100).empty()) << "19 ms after the hand-over";
    clock_set_tick(1035);
    uint8_t zeros[8] = {0};
    EXPECT_EQ(peer_read(13, 2000), short_frame(KOM8B_RCU2_ADDRESS, 4, zeros));
    link_stop();
    link_set_test_seam(nullptr);
    clock_release();
}
