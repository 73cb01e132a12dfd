// Runs the rcu2sim program as a child on its own pseudo-terminal and talks
// KOM8B to it as the console would, with a small request encoder and answer
// reader of the test's own.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/station.h"
#include "base/station_field.h"
#include "link/commands.h"
#include "link/kom8b.h"
#include "link/serial_link.h"
#include "link/rcu2_blocks.h"
#include "tests/rcu2sim_child.h"

namespace {

// Status block offsets, written out here rather than taken from the shared
// table, so that a fault in the table shows up as a failure.
enum {
    // Azimuth, elevation and both targets are signed two-byte numbers in tenths of a degree, high
    // byte first. Outputs and switch-on counters take one byte each, and the frame counters four.
    // ERR_01 to ERR_05 follow one another from 84 in steps of two.
    ST_AZIM = 0, ST_ELEV = 4, ST_ZAD_AZIM = 8, ST_ZAD_ELEV = 10, ST_STAV_AZIM = 12,
    ST_POLAR = 22, ST_TEPLOTA = 28, ST_OUT_AZP = 56, ST_OUT_AZM = 57, ST_OUT_ELP = 58,
    ST_OUT_ELM = 59, ST_SW_AZP = 60, ST_SW_AZM = 61, ST_SW_ELP = 62, ST_REC_FRAM = 72,
    ST_SND_FRAM = 76, ST_ERR_FRAM = 80, ST_ERR_01 = 84, ST_ALG_TOTAL_L = 108,
    ST_UPTIME_DS = 124,
};

// I/O status block offsets.
enum {
    // AI values take two bytes per row, so AI-3 (row 2) stands at 48 + 2 * 2 = 52. The BI and BO
    // fields and all the flag fields are bit masks, read with frame::mask.
    IO_AI_IN_USE = 48, IO_AI_FLAGS = 72, IO_BI_IN_USE = 84, IO_BI_FLAGS = 86, IO_BO_OUT = 90,
    IO_BO_ALG = 94, IO_BO_FLAGS = 96,
};

// Stands in the wanted position while no target is held. Sent as a target it has no such meaning:
// it is limited like any other number.
const int16_t none = -32000;

// The monotonic clock keeps deadlines right when the wall clock is set. The trace test also
// compares these times with the ones the simulator writes.
uint64_t now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

// Splits the time because tv_nsec must stay below one second: 2500 ms becomes 2 s and 500000000
// ns.
void sleep_ms(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

// One decoded answer. A short frame fills only the first 8 data bytes and leaves the other 120
// zero, so reading past them gives 0. A default frame has command 0, which fails the callers'
// checks of the answer code.
struct frame {
    int is_long = 0;
    uint8_t address = 0xFF;
    uint8_t command = 0;
    uint8_t data[128] = {};
    // Covers both the sum and the closing byte; a frame with either wrong is still delivered, with
    // 0 here.
    int checksum_ok = 0;

    // The cast through 16 bits restores the sign: bytes 0x83 0x00 give 33536, which becomes
    // -32000.
    int s16(int off) const { return (int16_t)(uint16_t)((data[off] << 8) | data[off + 1]); }
    unsigned u16(int off) const { return (unsigned)((data[off] << 8) | data[off + 1]); }
    // A counter split into a high and a low part in base 10000: bytes 00 01 00 05 read as 1 *
    // 10000 + 5 = 10005.
    unsigned composed(int off) const { return u16(off) * 10000u + u16(off + 2); }
    // Low byte first, unlike the numbers above, so that bit n belongs to row n: BO-8 is bit 7 and
    // BI-9 is bit 8, the lowest bit of the second byte.
    unsigned mask(int off) const { return data[off] | (unsigned)data[off + 1] << 8; }
};

// A running simulator with the test's end of its line. `pending` keeps bytes between reads, since
// one read may bring part of a frame or several frames; `fd` belongs to this struct and is closed
// by stop_sim.
struct sim_child {
    rcu2sim_child proc;  // proc.line: the line it named, or the one to open
    int fd = -1;
    std::vector<uint8_t> pending;
    size_t noise = 0;  // bytes seen outside frames
};

// Opens whatever proc.line names, so a test can put a link's path there first. A descriptor
// already held is not closed here; the caller does that before reopening. When open fails, its
// errno is left for the caller to look at.
int open_line(sim_child *c)
{
    c->fd = open(c->proc.line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (c->fd < 0)
        return 0;
    // Without raw mode the terminal layer could echo, translate or hold back the binary bytes of a
    // frame.
    rcu2sim_make_raw(c->fd);
    c->pending.clear();
    return 1;
}

// Starts rcu2sim with `args`; answers 1 once its first line names a line that opens.
int start_sim(sim_child *c, const std::vector<std::string> &args)
{
    // A 0 can also mean that the child runs but its line did not open, so callers still have to
    // stop it.
    return rcu2sim_start(&c->proc, args) && open_line(c);
}

// Stops the child (SIGTERM, then SIGKILL after 3 s); answers its wait status.
int stop_sim(sim_child *c, int sig = SIGTERM)
{
    // The child is stopped while the test still holds the line open, so the wait status shows its
    // answer to the signal and not to a hang-up.
    int status = rcu2sim_stop(&c->proc, sig);
    if (c->fd >= 0)
        close(c->fd);
    c->fd = -1;
    return status;
}

// Builds the 13 bytes of a short frame: start, address, command, 8 data bytes, sum, end. `data`
// must point at 8 bytes, or be null for zeros. Command 105 to address 1 without data has the sum 1
// + 105 = 106 at index 11 and '>' at index 12, the two places the tests spoil.
std::vector<uint8_t> request_bytes(uint8_t command, const uint8_t *data = nullptr,
                                   uint8_t address = 1)
{
    std::vector<uint8_t> f = {'<', address, command};
    unsigned sum = address + command;
    for (int i = 0; i < 8; i++) {
        uint8_t b = data ? data[i] : 0;
        f.push_back(b);
        sum += b;
    }
    // The sum is kept modulo 256, so only its low byte travels.
    f.push_back((uint8_t)sum);
    f.push_back('>');
    return f;
}

void send_bytes(sim_child *c, const std::vector<uint8_t> &bytes)
{
    // The descriptor is non-blocking, so a full line would show as a short write or an error, and
    // either fails here. An ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ((ssize_t)bytes.size(), write(c->fd, bytes.data(), bytes.size()));
}

// Takes one whole frame off the front of `pending`; 0 when more bytes are needed.
int parse_frame(sim_child *c, frame *f)
{
    auto &p = c->pending;
    // Anything before a start byte is counted and dropped. A stray '<' or '[' would be taken for a
    // real start, so noise containing one would break the frame behind it.
    while (!p.empty() && p[0] != '<' && p[0] != '[') {
        c->noise++;
        p.erase(p.begin());
    }
    if (p.empty())
        return 0;
    int is_long = p[0] == '[';
    // Three bytes of head, the data, then sum and end byte: 3 + 128 + 2 = 133 for a long frame, 3
    // + 8 + 2 = 13 for a short one.
    size_t size = is_long ? 133 : 13;
    // A partial frame stays in `pending` untouched and is tried again once more bytes are in.
    if (p.size() < size)
        return 0;
    *f = frame();
    f->is_long = is_long;
    f->address = p[1];
    f->command = p[2];
    size_t n = is_long ? 128 : 8;
    memcpy(f->data, &p[3], n);
    // The two kinds sum different bytes: a long frame only its data, a short one its address and
    // command as well. A short answer 132 from address 0 with zero data therefore carries the sum
    // 132.
    unsigned sum = is_long ? 0 : p[1] + p[2];
    for (size_t i = 0; i < n; i++)
        sum += p[3 + i];
    f->checksum_ok = (uint8_t)sum == p[size - 2] && p[size - 1] == (is_long ? ']' : '>');
    // The whole frame goes even when its checksum is wrong, which keeps the next one aligned.
    p.erase(p.begin(), p.begin() + (long)size);
    return 1;
}

// Answers 1 with the next frame from the simulator, 0 when none completes in time.
int read_frame(sim_child *c, frame *f, int timeout_ms = 1000)
{
    // One deadline covers the whole wait, so bytes that trickle in do not extend it.
    uint64_t end = now_ms() + (uint64_t)timeout_ms;
    for (;;) {
        // Parsing comes before waiting: an earlier read may already have brought this frame, and
        // poll would not report it again.
        if (parse_frame(c, f))
            return 1;
        uint64_t now = now_ms();
        if (now >= end)
            return 0;
        struct pollfd p = {c->fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the deadline decides.
        if (poll(&p, 1, (int)(end - now)) <= 0)
            continue;
        uint8_t buf[512];
        ssize_t n = read(c->fd, buf, sizeof buf);
        if (n > 0)
            c->pending.insert(c->pending.end(), buf, buf + n);
    }
}

// Does not match the answer to the request: it takes the next frame, whatever its code, so callers
// check `command`. An answer left over from an earlier request would be taken for this one.
int transact(sim_child *c, uint8_t command, const uint8_t *data, frame *f, int timeout_ms = 1000)
{
    send_bytes(c, request_bytes(command, data));
    return read_frame(c, f, timeout_ms);
}

// Uses EXPECT since ASSERT cannot leave a function that returns a value; without an answer the
// caller gets an empty frame. Each call is itself a request the simulator counts as received,
// which the counter tests allow for.
frame status(sim_child *c)
{
    frame f;
    EXPECT_TRUE(transact(c, 105, nullptr, &f));
    EXPECT_EQ(233, f.command);
    EXPECT_TRUE(f.is_long);
    return f;
}

frame io_status(sim_child *c)
{
    frame f;
    EXPECT_TRUE(transact(c, 106, nullptr, &f));
    EXPECT_EQ(234, f.command);
    return f;
}

// The text is the first 80 of the 128 data bytes; the length is given because no terminator is
// relied on.
std::string display(sim_child *c)
{
    frame f;
    EXPECT_TRUE(transact(c, 107, nullptr, &f));
    EXPECT_EQ(235, f.command);
    return std::string((const char *)f.data, 80);
}

// Sends both targets in tenths of a degree, high byte first: 450 goes out as 0x01 0xC2 and -50 as
// 0xFF 0xCE. Returns once the request is answered, not when the rotator arrives.
void position(sim_child *c, int az, int el)
{
    uint8_t d[8] = {(uint8_t)(az >> 8), (uint8_t)az, (uint8_t)(el >> 8), (uint8_t)el};
    frame f;
    ASSERT_TRUE(transact(c, 4, d, &f));
    ASSERT_EQ(132, f.command);
}

// Groups used here are 1 for analogue inputs, 3 for binary inputs and 4 for binary outputs; rows
// count from 0; mode 5 forces and mode 6 releases. The answer repeats group and row in bytes 0 and
// 1, and has the algorithm's value at 3, the forced flag at 5 and the value in use at 6.
frame force(sim_child *c, uint8_t group, uint8_t row, uint8_t mode, uint16_t value)
{
    uint8_t d[8] = {group, row, mode, (uint8_t)(value >> 8), (uint8_t)value};
    frame f;
    EXPECT_TRUE(transact(c, 111, d, &f));
    EXPECT_EQ(239, f.command);
    EXPECT_FALSE(f.is_long);
    return f;
}

// Gives each test up to three simulators; `twin` and `other` are needed only where runs are
// compared. A test that expects an exit code other than 0 has to stop its simulator itself before
// TearDown looks.
class Rcu2Sim : public ::testing::Test {
protected:
    sim_child sim, twin, other;
    // A simulator still running at the end must stop cleanly on SIGTERM.
    void TearDown() override
    {
        for (sim_child *c : {&sim, &twin, &other}) {
            // Noted before the stop, because the wait status means something only for a child that
            // was running.
            bool running = c->proc.pid > 0;
            int status = stop_sim(c);
            if (running) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
            }
        }
    }
    void start(const std::vector<std::string> &args = {})
    {
        // A failure here is recorded but does not end the calling test, as the ASSERT returns from
        // this helper only.
        ASSERT_TRUE(start_sim(&sim, args)) << "rcu2sim did not start: " << sim.proc.line;
    }
};

}  // namespace

// All requests carry zero data. Command 8 is left out because its answer depends on the data and
// on an option, which the reset tests cover.
TEST_F(Rcu2Sim, AnswersEveryCommandWithItsCodePlus128InTheRightFrameKind)
{
    start();
    EXPECT_EQ(0, sim.proc.line.rfind("/dev/pts/", 0)) << sim.proc.line;
    struct {
        uint8_t command;
        int is_long;
    } const cases[] = {
        {4, 0}, {5, 0}, {9, 0}, {105, 1}, {106, 1}, {107, 1}, {111, 0}, {115, 0},
        {25, 0}, {40, 0}, {45, 0}, {60, 0}, {65, 0}, {80, 0}, {85, 0}, {100, 0},
    };
    // Answers carry address 0, the console's, while the requests went to address 1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        frame f;
        ASSERT_TRUE(transact(&sim, c.command, nullptr, &f));
        EXPECT_EQ(c.command + 128, f.command);
        EXPECT_EQ(c.is_long, f.is_long);
        EXPECT_EQ(0, f.address);
        EXPECT_TRUE(f.checksum_ok);
    }
    EXPECT_EQ(0u, sim.noise);
}

// Each unknown command is well formed, so it counts as received and not as an error. Seven of them
// and the status request that reads the counter make 8.
TEST_F(Rcu2Sim, CommandsItDoesNotKnowGetNoAnswerAndTheLineStaysUsable)
{
    start();
    for (uint8_t command : {0, 3, 41, 101, 110, 200, 255}) {
        SCOPED_TRACE(command);
        frame f;
        EXPECT_FALSE(transact(&sim, command, nullptr, &f, 200));
    }
    frame s = status(&sim);
    EXPECT_EQ(8u, s.composed(ST_REC_FRAM)) << "each valid frame is counted as received";
    EXPECT_EQ(0u, s.composed(ST_ERR_FRAM));
}

TEST_F(Rcu2Sim, HoldsNoWantedPositionUntilAskedThenMovesAndStopsOnTarget)
{
    start({"--speed", "60"});
    frame s = status(&sim);
    EXPECT_EQ(none, s.s16(ST_ZAD_AZIM));
    EXPECT_EQ(none, s.s16(ST_ZAD_ELEV));
    for (int off = ST_OUT_AZP; off <= ST_OUT_ELM; off++)
        EXPECT_EQ(0, s.data[off]) << off;
    // Taken before the move, as the test checks how much they grow. They are one-byte counters, so
    // the expected value wraps: 255 + 1 is 0.
    const int sw_azp = s.data[ST_SW_AZP], sw_elp = s.data[ST_SW_ELP];
    sleep_ms(300);
    EXPECT_EQ(s.s16(ST_AZIM), status(&sim).s16(ST_AZIM)) << "nothing moves without a target";

    position(&sim, 450, 200);
    bool az_on = false, el_on = false, arrived = false;
    // The outputs are on only for a while, so each sighting is latched with |=. Arrival needs both
    // positions exact and both plus outputs off, which rules out a rotator that merely passes its
    // target.
    for (uint64_t end = now_ms() + 5000; now_ms() < end && !arrived; sleep_ms(30)) {
        s = status(&sim);
        az_on |= s.data[ST_OUT_AZP] != 0;
        el_on |= s.data[ST_OUT_ELP] != 0;
        EXPECT_EQ(0, s.data[ST_OUT_AZM]);
        EXPECT_EQ(0, s.data[ST_OUT_ELM]);
        arrived = s.s16(ST_AZIM) == 450 && s.s16(ST_ELEV) == 200 && !s.data[ST_OUT_AZP] &&
                  !s.data[ST_OUT_ELP];
    }
    EXPECT_TRUE(az_on);
    EXPECT_TRUE(el_on);
    ASSERT_TRUE(arrived) << "azimuth " << s.s16(ST_AZIM) << " elevation " << s.s16(ST_ELEV);
    EXPECT_EQ(450, s.s16(ST_ZAD_AZIM));
    EXPECT_EQ(200, s.s16(ST_ZAD_ELEV));
    EXPECT_EQ(0, s.data[ST_STAV_AZIM]);
    EXPECT_EQ((sw_azp + 1) & 0xFF, s.data[ST_SW_AZP]);
    EXPECT_EQ((sw_elp + 1) & 0xFF, s.data[ST_SW_ELP]);

    // Back the other way: only the minus output, and counted once.
    position(&sim, 300, 200);
    bool minus_on = false;
    for (uint64_t end = now_ms() + 5000; now_ms() < end; sleep_ms(30)) {
        s = status(&sim);
        minus_on |= s.data[ST_OUT_AZM] != 0;
        EXPECT_EQ(0, s.data[ST_OUT_AZP]);
        if (s.s16(ST_AZIM) == 300 && !s.data[ST_OUT_AZM])
            break;
    }
    EXPECT_TRUE(minus_on);
    EXPECT_EQ(300, s.s16(ST_AZIM));
    EXPECT_EQ(1, s.data[ST_SW_AZM]);
}

// A jammed axis keeps its output on and its count of switch-ons, and stands;
// the other axis moves; once the jam is over the axis goes on to its target.
TEST_F(Rcu2Sim, JammedAxisStandsWithItsOutputOnUntilTheJamEnds)
{
    // The jam has to outlast the elevation move, or the check that azimuth still stands at 0 would
    // fail, and has to end within the 20 s wait below.
    start({"--speed", "60", "--jam", "az", "0,8"});
    // Worked out before the move as one start more than now. An output that dropped and closed
    // again during the jam would bring the count past it.
    const int switched = (status(&sim).data[ST_SW_AZP] + 1) & 0xFF;
    position(&sim, 450, 200);
    frame s = status(&sim);
    // Elevation reaching 20 degrees proves that the jammed axis had time to move too, without a
    // fixed sleep.
    for (uint64_t end = now_ms() + 5000; now_ms() < end && s.s16(ST_ELEV) != 200; sleep_ms(30))
        s = status(&sim);
    ASSERT_EQ(200, s.s16(ST_ELEV)) << "the other axis moves";
    EXPECT_EQ(0, s.s16(ST_AZIM));
    EXPECT_NE(0, s.data[ST_OUT_AZP]) << "the jammed axis's output stays on";
    EXPECT_EQ(switched, s.data[ST_SW_AZP]);
    for (uint64_t end = now_ms() + 20000; now_ms() < end && s.s16(ST_AZIM) != 450; sleep_ms(50))
        s = status(&sim);
    EXPECT_EQ(450, s.s16(ST_AZIM)) << "on to the target after the jam";
    EXPECT_EQ(switched, s.data[ST_SW_AZP]) << "the same start";
}

TEST_F(Rcu2Sim, HoldsTargetsBeyondTheRotatorsRangeAtItsEndStops)
{
    // Only the held target is checked, so the loop does not wait for the rotator. In tenths,
    // azimuth is limited to 0 to 3600 and elevation to 0 to 900: 4000 becomes 3600 and 1200
    // becomes 900. The last case shows that -32000 ends at 0 and does not clear the target.
    start();
    struct {
        int az, el, want_az, want_el;
    } const cases[] = {
        {4000, 200, 3600, 200},
        {-50, -10, 0, 0},
        {1800, 1200, 1800, 900},
        {none, none, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.az);
        position(&sim, c.az, c.el);
        frame s = status(&sim);
        EXPECT_EQ(c.want_az, s.s16(ST_ZAD_AZIM));
        EXPECT_EQ(c.want_el, s.s16(ST_ZAD_ELEV));
    }
}

TEST_F(Rcu2Sim, RotatorWithDeadTimeAndBandStartsLateAndStopsInsideItsBand)
{
    // A long dead time, so that a loaded machine still sees the relay on before
    // the motor turns; 20 degrees/s, 0.5 degrees of braking, a 2 degree band.
    start({"--rotator", "small", "--az-speed", "20", "--accel", "400", "--dead-time", "2000",
           "--band", "2"});
    // The start position is what the reading with the relay closed is compared with.
    int az0 = status(&sim).s16(ST_AZIM);
    position(&sim, 450, 0);
    frame s = status(&sim);
    // This wait is shorter than the 2000 ms dead time, so a relay seen closed here is seen before
    // the motor may turn.
    for (uint64_t end = now_ms() + 1500; now_ms() < end && !s.data[ST_OUT_AZP]; sleep_ms(20))
        s = status(&sim);
    ASSERT_NE(0, s.data[ST_OUT_AZP]) << "the relay closes at once";
    EXPECT_EQ(az0, s.s16(ST_AZIM)) << "the motor waits for the brake";
    bool arrived = false;
    for (uint64_t end = now_ms() + 10000; now_ms() < end && !arrived; sleep_ms(50)) {
        s = status(&sim);
        // The output alone would not do, since it is also off before a move; past 40 degrees it
        // can only have gone off near the target.
        arrived = !s.data[ST_OUT_AZP] && s.s16(ST_AZIM) > 400;
    }
    ASSERT_TRUE(arrived) << "azimuth " << s.s16(ST_AZIM);
    // From 20 degrees/s at 400 degrees/s² the stop takes 0.05 s and 20 * 20 / (2 * 400) = 0.5
    // degrees. Switching off between 43 and 45 degrees thus ends between 43.5 and 45.5, the limits
    // 435 and 455 below.
    sleep_ms(300);  // braking
    s = status(&sim);
    // Off on entering the band (43 to 45 degrees with 0.1 s steps of 2
    // degrees), then the braking.
    EXPECT_GE(s.s16(ST_AZIM), 435);
    EXPECT_LE(s.s16(ST_AZIM), 455);
    EXPECT_EQ(0, s.data[ST_OUT_AZM]) << "no hunting back";
    EXPECT_EQ(0, s.data[ST_OUT_AZP]);
}

TEST_F(Rcu2Sim, PolarisationFollowsCommand5)
{
    start();
    // Alternating twice makes the relay change in both directions, whatever state it starts in.
    for (uint8_t rhcp : {1, 0, 1, 0}) {
        uint8_t d[8] = {rhcp};
        frame f;
        ASSERT_TRUE(transact(&sim, 5, d, &f));
        EXPECT_EQ(133, f.command);
        EXPECT_EQ(rhcp != 0, status(&sim).data[ST_POLAR] != 0);
        EXPECT_EQ(rhcp, (io_status(&sim).mask(IO_BO_OUT) >> 7) & 1) << "BO-8 switches the relay";
    }
}

TEST_F(Rcu2Sim, ResetsOnlyWithTheGuardPatternAndDoesNotAnswerIt)
{
    start();
    // The target serves as a marker: it survives an ignored request and is gone after a reset.
    position(&sim, 100, 100);
    std::vector<std::vector<uint8_t>> unguarded = {
        std::vector<uint8_t>(8, 0),
        std::vector<uint8_t>(rcu2_reset_guard, rcu2_reset_guard + 8),
        std::vector<uint8_t>(rcu2_reset_guard, rcu2_reset_guard + 8),
    };
    // The near misses are the pattern with its last byte changed by one bit and the pattern
    // backwards, so both the values and their order matter.
    unguarded[1][7] ^= 1;  // one bit off
    std::reverse(unguarded[2].begin(), unguarded[2].end());
    unsigned received = status(&sim).composed(ST_REC_FRAM);
    for (const auto &data : unguarded) {
        frame f;
        EXPECT_FALSE(transact(&sim, 8, data.data(), &f, 300));
        frame s = status(&sim);
        EXPECT_EQ(100, s.s16(ST_ZAD_AZIM)) << "an unguarded reset is ignored";
        // Two more frames: the ignored reset, which is still a valid frame, and the status request
        // that reads the counter.
        EXPECT_EQ(received + 2, s.composed(ST_REC_FRAM));
        received = s.composed(ST_REC_FRAM);
    }
    frame f;
    EXPECT_FALSE(transact(&sim, 8, rcu2_reset_guard, &f, 300));
    frame s = status(&sim);
    EXPECT_EQ(none, s.s16(ST_ZAD_AZIM));
    EXPECT_EQ(none, s.s16(ST_ZAD_ELEV));
    EXPECT_EQ(1u, s.composed(ST_REC_FRAM)) << "counts start again with the status request";
    // The block is filled before its own answer is counted, so the first status after a reset
    // reports none sent.
    EXPECT_EQ(0u, s.composed(ST_SND_FRAM));
    // In tenths of a second, so below 1 s; the 300 ms wait for the missing answer is already part
    // of it.
    EXPECT_LT(s.u16(ST_UPTIME_DS), 10u) << "run time starts again";
}

TEST_F(Rcu2Sim, AnswerResetOptionAnswers136AndStillResets)
{
    start({"--answer-reset"});
    position(&sim, 100, 100);
    frame f;
    ASSERT_TRUE(transact(&sim, 8, rcu2_reset_guard, &f));
    EXPECT_EQ(136, f.command);
    EXPECT_FALSE(f.is_long);
    EXPECT_EQ(none, status(&sim).s16(ST_ZAD_AZIM));
}

// Each case must raise its own error counter by one and leave the other four alone.
TEST_F(Rcu2Sim, CountsEachKindOfReceiveErrorAndResynchronises)
{
    start();
    auto bad_chsum = request_bytes(105);
    // Index 11 is the sum and index 12 the end byte; each copy has just one of them wrong, so that
    // only one error applies.
    bad_chsum[11]++;
    auto bad_end = request_bytes(105);
    bad_end[12] = 'x';
    struct {
        const char *name;
        std::vector<uint8_t> bytes;
        int kind;  // 0 for ERR_01 ... 4 for ERR_05
    } const cases[] = {
        {"stray byte where a frame should start", {'x'}, 1},
        {"frame for another address", request_bytes(105, nullptr, 2), 2},
        {"wrong checksum", bad_chsum, 3},
        {"wrong end byte", bad_end, 4},
        {"frame that never completes", {'<', 1, 105}, 0},
    };
    frame before = status(&sim);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        send_bytes(&sim, c.bytes);
        frame f;
        // The wait also lets the unfinished frame of the last case time out. A status request sent
        // sooner would be swallowed as the rest of that frame.
        EXPECT_FALSE(read_frame(&sim, &f, 300)) << "a bad request is not answered";
        frame after = status(&sim);
        for (int k = 0; k < 5; k++)
            EXPECT_EQ(before.u16(ST_ERR_01 + 2 * k) + (k == c.kind), after.u16(ST_ERR_01 + 2 * k))
                << "ERR_0" << k + 1;
        EXPECT_EQ(before.composed(ST_ERR_FRAM) + 1, after.composed(ST_ERR_FRAM));
        // The bad request does not count as received; the one more is the second status request.
        // The one more sent is the answer to the first, counted after its block was filled.
        EXPECT_EQ(before.composed(ST_REC_FRAM) + 1, after.composed(ST_REC_FRAM));
        EXPECT_EQ(before.composed(ST_SND_FRAM) + 1, after.composed(ST_SND_FRAM));
        before = after;
    }
}

TEST_F(Rcu2Sim, SurvivesRandomBytesAndStillAnswers)
{
    start();
    // A fixed seed gives the same bytes on each run with the same C library.
    srand(12345);
    std::vector<uint8_t> junk(65536);
    for (size_t i = 0; i < junk.size(); i++) {
        // Plenty of start bytes and addresses of 1, so frames get half built.
        int r = rand() % 8;
        junk[i] = r == 0 ? '<' : r == 1 ? 1 : r == 2 ? '>' : (uint8_t)rand();
    }
    // Sends 16 pieces of 4096 bytes and drains the answers after each until the line is quiet for
    // 20 ms, so that neither direction fills up.
    for (size_t off = 0; off < junk.size(); off += 4096) {
        send_bytes(&sim, std::vector<uint8_t>(junk.begin() + (long)off, junk.begin() + (long)off + 4096));
        frame f;
        while (read_frame(&sim, &f, 20)) {
        }
    }
    sleep_ms(250);  // lets a half-built frame time out
    // Drops what is left of earlier answers, so that the frame read next belongs to the request
    // below.
    sim.pending.clear();
    frame f;
    ASSERT_TRUE(transact(&sim, 105, nullptr, &f));
    EXPECT_EQ(233, f.command);
    EXPECT_GT(f.composed(ST_ERR_FRAM), 1000u);
}

TEST_F(Rcu2Sim, RunTimeAndAlgorithmCyclesAdvance)
{
    start();
    frame a = status(&sim);
    sleep_ms(600);
    frame b = status(&sim);
    // Run time counts tenths of a second, so a 600 ms sleep adds about 6; asking for 5 allows for
    // rounding. The cycle count must grow by 50 in that time, about 83 a second at the least.
    EXPECT_GE(b.u16(ST_UPTIME_DS), a.u16(ST_UPTIME_DS) + 5);
    EXPECT_GE(b.u16(ST_ALG_TOTAL_L), a.u16(ST_ALG_TOTAL_L) + 50);
    EXPECT_GT(b.s16(ST_TEPLOTA), -400);
    EXPECT_LT(b.s16(ST_TEPLOTA), 400);
}

TEST_F(Rcu2Sim, SilentNeverAnswers)
{
    start({"--silent"});
    for (uint8_t command : {105, 4, 107}) {
        frame f;
        EXPECT_FALSE(transact(&sim, command, nullptr, &f, 400)) << (int)command;
    }
}

TEST_F(Rcu2Sim, LateAnswersOnlyAfterTheDelay)
{
    // The first wait ends well before the delay is over; the same request is then left pending and
    // its answer is picked up by read_frame without asking again.
    start({"--late", "400"});
    uint64_t t0 = now_ms();
    frame f;
    EXPECT_FALSE(transact(&sim, 105, nullptr, &f, 250)) << "too early";
    ASSERT_TRUE(read_frame(&sim, &f, 3000));
    // Timed from before the request was sent; 10 ms are allowed for rounding and timers.
    EXPECT_GE(now_ms() - t0, 390u);
    EXPECT_EQ(233, f.command);
    EXPECT_TRUE(f.checksum_ok);
}

TEST_F(Rcu2Sim, BadChecksumCorruptsEveryNthAnswerOnly)
{
    // Answers 3, 6 and 9 are spoilt. With odd turns asking for a long block and even ones for a
    // short frame, both kinds are hit: 3 and 9 are long, 6 is short.
    start({"--bad-checksum", "3"});
    for (int i = 1; i <= 9; i++) {
        SCOPED_TRACE(i);
        frame f;
        ASSERT_TRUE(transact(&sim, i % 2 ? 105 : 9, nullptr, &f));
        EXPECT_EQ(i % 3 != 0, f.checksum_ok);
    }
}

TEST_F(Rcu2Sim, NoiseFallsBetweenFramesAndNeverLooksLikeAStart)
{
    // Enough answers that a start byte in the noise would show up as a broken
    // frame (the reader takes any "<" or "[" for the start of one).
    start({"--noise", "--seed", "7"});
    // Two long answers and a short one in turn, so noise comes before both kinds of frame.
    const uint8_t commands[] = {105, 107, 9};
    for (int i = 0; i < 300; i++) {
        SCOPED_TRACE(i);
        frame f;
        uint8_t command = commands[i % 3];
        ASSERT_TRUE(transact(&sim, command, nullptr, &f));
        ASSERT_TRUE(f.checksum_ok);
        ASSERT_EQ(command + 128, f.command);
        ASSERT_EQ(0, f.address);
    }
    EXPECT_GE(sim.noise, 300u) << "every answer comes after a burst of noise";
}

TEST_F(Rcu2Sim, ForcedBinaryOutputShowsInTheNextIoBlockAndDrivesTheRotator)
{
    start({"--speed", "30"});
    frame io = io_status(&sim);
    ASSERT_TRUE(io.is_long);
    EXPECT_EQ(0u, io.mask(IO_BO_FLAGS));
    EXPECT_EQ(0u, io.mask(IO_BO_OUT) & 1);

    // The row is forced while no target is held, so the algorithm's value stays 0 while the value
    // in use becomes 1. That tells the two apart in this answer and in the I/O block below.
    frame f = force(&sim, 4, 0, 5, 1);  // BO-1, azimuth plus, forced on
    EXPECT_EQ(4, f.data[0]);
    EXPECT_EQ(0, f.data[1]);
    EXPECT_EQ(0u, f.u16(3)) << "the algorithm does not drive it";
    EXPECT_NE(0, f.data[5]);
    EXPECT_EQ(1u, f.u16(6));

    io = io_status(&sim);
    EXPECT_EQ(1u, io.mask(IO_BO_FLAGS));
    EXPECT_EQ(1u, io.mask(IO_BO_OUT) & 1);
    EXPECT_EQ(0u, io.mask(IO_BO_ALG) & 1);

    // Read after forcing, so the comparison shows movement going on now and not just a jump at the
    // start.
    int az0 = status(&sim).s16(ST_AZIM);
    sleep_ms(400);
    frame s = status(&sim);
    EXPECT_NE(0, s.data[ST_OUT_AZP]);
    EXPECT_GT(s.s16(ST_AZIM), az0) << "a forced output moves the axis";

    // The value 1 is sent along but has no effect in mode 6: the output goes back to what the
    // algorithm wants.
    f = force(&sim, 4, 0, 6, 1);  // forcing off again
    EXPECT_EQ(0, f.data[5]);
    io = io_status(&sim);
    EXPECT_EQ(0u, io.mask(IO_BO_FLAGS));
    EXPECT_EQ(0u, io.mask(IO_BO_OUT) & 1) << "with no target the algorithm keeps it off";
}

TEST_F(Rcu2Sim, ForcedInputsAreTheValuesInUse)
{
    start();
    // A raw reading of 1200 must come out as 100 tenths, 10.0 degrees, in the status block, which
    // proves that the conversion starts from the forced value.
    frame f = force(&sim, 1, 2, 5, 1200);  // AI-3, outside temperature
    EXPECT_EQ(1200u, f.u16(6));
    frame io = io_status(&sim);
    EXPECT_EQ(1200u, io.u16(IO_AI_IN_USE + 2 * 2));
    EXPECT_EQ(1u << 2, io.mask(IO_AI_FLAGS));
    EXPECT_EQ(100, status(&sim).s16(ST_TEPLOTA)) << "the unit reads the forced reading";

    // The 7 is reported back as 1. Row 8 lies in the second byte of the mask, so this also checks
    // the order of the mask's bytes.
    f = force(&sim, 3, 8, 5, 7);  // BI-9 forced, any non-zero value is on
    EXPECT_EQ(1u, f.u16(6));
    io = io_status(&sim);
    EXPECT_EQ(1u << 8, io.mask(IO_BI_FLAGS));
    EXPECT_NE(0u, io.mask(IO_BI_IN_USE) & 1u << 8);
}

// The cases are rows just past the end (10 for analogue inputs, 9 for binary inputs and outputs),
// groups that cannot be forced, and a valid row with an unknown mode. Each is still answered, with
// its group and row repeated and the forced flag 0.
TEST_F(Rcu2Sim, ForceRequestsForNoRowChangeNothing)
{
    start();
    frame before = io_status(&sim);
    struct {
        uint8_t group, row, mode;
    } const cases[] = {
        {1, 10, 5}, {3, 9, 5}, {4, 9, 5}, {2, 0, 5}, {0, 0, 5}, {255, 255, 5}, {4, 0, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (int)c.group << "/" << (int)c.row << "/" << (int)c.mode);
        frame f = force(&sim, c.group, c.row, c.mode, 1);
        EXPECT_EQ(c.group, f.data[0]);
        EXPECT_EQ(c.row, f.data[1]);
        EXPECT_EQ(0, f.data[5]);
    }
    frame after = io_status(&sim);
    EXPECT_EQ(before.mask(IO_AI_FLAGS), after.mask(IO_AI_FLAGS));
    EXPECT_EQ(0u, after.mask(IO_BI_FLAGS) | after.mask(IO_BO_FLAGS));
}

// The cases build on each other and must keep their order: page 1 to 2, two presses to 4, around
// to 1, back to 4, then 1, 4, 1 and 1. One request can carry several keys, and zero bytes press
// none.
TEST_F(Rcu2Sim, KeyPressesTurnTheDisplayPages)
{
    start();
    std::string first = display(&sim);
    for (char ch : first)
        EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << (int)ch;
    struct {
        const char *name;
        uint8_t keys[8];
        const char *page;
    } const cases[] = {
        {"down", {4}, "2/4"},
        {"right twice", {6, 6}, "4/4"},
        {"down wraps to the first", {4}, "1/4"},
        {"up wraps to the last", {3}, "4/4"},
        {"escape", {7}, "1/4"},
        {"last", {14}, "4/4"},
        {"first", {13}, "1/4"},
        {"enter leaves the page", {8}, "1/4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        frame f;
        ASSERT_TRUE(transact(&sim, 115, c.keys, &f));
        EXPECT_EQ(243, f.command);
        std::string text = display(&sim);
        // The page number takes characters 17 to 19, the end of the first 20 characters.
        EXPECT_EQ(c.page, text.substr(17, 3)) << text;
    }
    EXPECT_EQ(first.substr(0, 20), display(&sim).substr(0, 20));

    // LHCP is asked for first, so that the RHCP press after it has to change something.
    uint8_t b[8] = {2};  // B: LHCP, A: RHCP from the keypad
    frame f;
    ASSERT_TRUE(transact(&sim, 115, b, &f));
    EXPECT_EQ(0, status(&sim).data[ST_POLAR]);
    uint8_t a[8] = {1};
    ASSERT_TRUE(transact(&sim, 115, a, &f));
    EXPECT_NE(0, status(&sim).data[ST_POLAR]);
}

// Asks for the entries in order, so an index in the result is the entry number. A missing answer
// still adds an empty frame, which keeps the indexes right.
std::vector<frame> all_history(sim_child *c)
{
    std::vector<frame> out;
    for (int entry = 0; entry < RCU2_HISTORY_ENTRIES; entry++) {
        frame f;
        uint8_t command = rcu2_history_command((uint8_t)entry);
        EXPECT_TRUE(transact(c, command, nullptr, &f));
        EXPECT_EQ(command + 128, f.command);
        out.push_back(f);
    }
    return out;
}

// Each entry holds three signed hourly values at data bytes 1, 3 and 5. Entries 0 to 15 are the
// temperature minima of 48 hours and 16 to 31 the maxima: hour 47 is value 2 of entry 15 and of
// entry 31.
TEST_F(Rcu2Sim, HistoryHolds48PlausibleHoursAndRepeatsWithTheSeed)
{
    start({"--seed", "42"});
    ASSERT_TRUE(start_sim(&twin, {"--seed", "42"}));
    ASSERT_TRUE(start_sim(&other, {"--seed", "43"}));
    auto h = all_history(&sim), t = all_history(&twin), o = all_history(&other);
    int same = 0, differ = 0;
    for (int entry = 0; entry < RCU2_HISTORY_ENTRIES; entry++) {
        SCOPED_TRACE(entry);
        for (int k = 0; k < 3; k++) {
            int v = h[entry].s16(1 + 2 * k);
            EXPECT_EQ(v, t[entry].s16(1 + 2 * k));
            EXPECT_GT(v, -600);
            EXPECT_LT(v, 600);
            (v == o[entry].s16(1 + 2 * k) ? same : differ)++;
        }
    }
    // Values from different seeds may agree by chance, so only a majority has to differ.
    EXPECT_GT(differ, same) << "another seed gives another history";
    for (int j = 0; j < 48; j++) {
        int tmin = h[j / 3].s16(1 + 2 * (j % 3)), tmax = h[16 + j / 3].s16(1 + 2 * (j % 3));
        EXPECT_LE(tmin, tmax) << "hour " << j;
    }
}

// A directory of its own for one test, removed with its contents at the end of the scope. `path`
// is empty when it could not be made, which tests check before using it and the destructor before
// removing anything.
struct temp_dir {
    std::string path;
    temp_dir()
    {
        char tmpl[] = "/tmp/test_rcu2sim_XXXXXX";
        // mkdtemp writes the chosen name into the array itself, so it must be a writable copy and
        // not a string literal.
        path = mkdtemp(tmpl) ? tmpl : "";
    }
    ~temp_dir()
    {
        std::string cmd = "rm -rf '" + path + "'";
        if (!path.empty())
            (void)system(cmd.c_str());
    }
};

std::string link_target(const std::string &link)
{
    char buf[512];
    // readlink adds no terminator, so the string is built from the returned length. Something that
    // is not a link gives "".
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n < 0 ? "" : std::string(buf, (size_t)n);
}

TEST_F(Rcu2Sim, LinkPointsAtThePtyReplacesAStaleOneAndGoesAtExit)
{
    temp_dir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string link = dir.path + "/rcu2";
    // The target does not exist, so the simulator has to replace a dangling link.
    ASSERT_EQ(0, symlink("/dev/pts/stale-from-an-earlier-run", link.c_str()));
    start({"--link", link});
    EXPECT_EQ(sim.proc.line, link_target(link));

    // The console opens the link, not the pty's own name.
    close(sim.fd);
    sim.proc.line = link;
    ASSERT_TRUE(open_line(&sim));
    frame f;
    ASSERT_TRUE(transact(&sim, 105, nullptr, &f));

    // SIGINT here, as TearDown covers SIGTERM; both must end with status 0.
    int status = stop_sim(&sim, SIGINT);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    struct stat st;
    // lstat looks at the link itself; stat would also fail on a link left behind whose pty is
    // gone.
    EXPECT_NE(0, lstat(link.c_str(), &st)) << "the link is removed on exit";
}

TEST_F(Rcu2Sim, RefusesToReplaceSomethingThatIsNotASymlink)
{
    temp_dir dir;
    std::string file = dir.path + "/precious";
    FILE *fp = fopen(file.c_str(), "w");
    ASSERT_TRUE(fp);
    fputs("keep me\n", fp);
    fclose(fp);
    EXPECT_FALSE(start_sim(&sim, {"--link", file}));
    // Collected here because the expected status is 1, where TearDown asks for 0.
    int status = stop_sim(&sim);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));
    struct stat st;
    ASSERT_EQ(0, lstat(file.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(Rcu2Sim, ConsoleMayCloseAndReopenTheLine)
{
    start();
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        // Closing the only open end looks like a hang-up to the simulator; the pause gives it time
        // to notice before the line is opened again.
        close(sim.fd);
        sleep_ms(50);
        ASSERT_TRUE(open_line(&sim));
        frame f;
        ASSERT_TRUE(transact(&sim, 105, nullptr, &f));
        EXPECT_EQ(233, f.command);
    }
    int status = stop_sim(&sim);
    ASSERT_TRUE(WIFEXITED(status)) << "still running, not killed by a hang-up";
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// Answers 1 for an exclusive line, 0 for a shared one and -1 when the terminal cannot say.
int exclusive(int fd)
{
    int on = -1;
    return ioctl(fd, TIOCGEXCL, &on) == 0 ? on : -1;
}

TEST_F(Rcu2Sim, LiftsTheExclusiveModeAConsoleLeftBehindOnceTheLineIsQuiet)
{
    start();
    // The flag belongs to the terminal and not to the descriptor, so it outlives the close while
    // the simulator holds the other end.
    ASSERT_EQ(0, ioctl(sim.fd, TIOCEXCL));
    frame f;
    ASSERT_TRUE(transact(&sim, 105, nullptr, &f));
    close(sim.fd);  // as a console that dies without lifting it
    sim.fd = -1;
    // Only root may open an exclusive line: it can look, others see EBUSY.
    if (open_line(&sim)) {
        EXPECT_EQ(1, exclusive(sim.fd)) << "a line in use stays exclusive";
        close(sim.fd);
    } else {
        EXPECT_EQ(EBUSY, errno);
    }
    // Must be longer than the quiet time after which the simulator lifts the flag; the reopening
    // then has to work for any user.
    sleep_ms(2500);
    ASSERT_TRUE(open_line(&sim));
    EXPECT_EQ(0, exclusive(sim.fd));
    ASSERT_TRUE(transact(&sim, 105, nullptr, &f));
}

// Runs rcu2sim to its end with `args`; answers its exit code and its output.
int run_to_end(const std::vector<std::string> &args, std::string *out)
{
    sim_child c;
    // A failed start is normal here: a help text or an error names no line to open. Only a child
    // that was never created ends the run early.
    if (!start_sim(&c, args) && c.proc.pid < 0)
        return -1;
    std::string line;
    out->clear();
    // Starting has already read the first line, so it is put back in front of the rest.
    if (!c.proc.line.empty())
        *out = c.proc.line + "\n";
    for (; rcu2sim_read_line(c.proc.out, &line, 2000); line.clear())
        *out += line + "\n";
    int status = -1;
    waitpid(c.proc.pid, &status, 0);
    // The child has been waited for, and its number may be reused, so it is forgotten before
    // stop_sim closes the line.
    c.proc.pid = -1;
    stop_sim(&c);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Rcu2SimOptions, HelpListsEveryOption)
{
    std::string out;
    ASSERT_EQ(0, run_to_end({"--help"}, &out));
    for (const char *name : {"--link", "--trace", "--rotator", "--speed", "--az-speed", "--el-speed",
                             "--accel", "--dead-time", "--band", "--silent", "--late",
                             "--bad-checksum", "--answer-reset", "--noise", "--jam", "--seed", "--help"})
        EXPECT_NE(std::string::npos, out.find(name)) << name;
}

TEST(Rcu2SimOptions, BadCommandLinesEndWithStatus2)
{
    // Missing values, values just past a limit (1001, 10001, 60001, 86401), text after a number,
    // and "nan", which compares false with every limit. Status 2 is for a bad command line; a good
    // one that fails later ends with 1.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--speed"},
        {"--speed", "0"},
        {"--speed", "fast"},
        {"--az-speed", "0"},
        {"--el-speed", "1001"},
        {"--rotator", "large"},
        {"--rotator"},
        {"--accel", "-1"},
        {"--dead-time", "10001"},
        {"--band", "45.5"},
        {"--band", "nan"},
        {"--late", "-1"},
        {"--late", "60001"},
        {"--bad-checksum", "0"},
        {"--seed", "x"},
        {"--link", ""},
        {"--trace"},
        {"--trace", ""},
        {"/dev/null", "/dev/zero"},
        {"--jam"},
        {"--jam", "az"},
        {"--jam", "up", "5"},
        {"--jam", "az", "x"},
        {"--jam", "el", "-1"},
        {"--jam", "az", "5,"},
        {"--jam", "az", "5,2x"},
        {"--jam", "el", "86401"},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        std::string out;
        EXPECT_EQ(2, run_to_end(args, &out));
        EXPECT_EQ("", out) << "nothing on standard output";
    }
}

TEST(Rcu2SimOptions, ADeviceThatCannotBeOpenedEndsWithStatus1)
{
    std::string out;
    EXPECT_EQ(1, run_to_end({"/nonexistent/serial-device"}, &out));
}

TEST(Rcu2SimOptions, ATraceFileThatCannotBeOpenedEndsWithStatus1BeforeAnyLine)
{
    std::string out;
    EXPECT_EQ(1, run_to_end({"--trace", "/nonexistent/folder/trace.txt"}, &out));
    EXPECT_EQ("", out) << "no pseudo-terminal is offered";
}

// Lines keep their newline, so the caller can tell that the last one was written whole. A file
// that cannot be opened gives no lines.
std::vector<std::string> file_lines(const std::string &path)
{
    std::vector<std::string> lines;
    FILE *fp = fopen(path.c_str(), "r");
    if (!fp)
        return lines;
    char buf[256];
    while (fgets(buf, sizeof buf, fp))
        lines.push_back(buf);
    fclose(fp);
    return lines;
}

// A request that the unit did not take (a bad checksum, another address) is
// no request: only what the unit acted on is traced, answered or not.
TEST_F(Rcu2Sim, TraceHasOneLinePerTakenRequestWithItsTimeCommandAndData)
{
    temp_dir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string trace = dir.path + "/trace.txt";
    // Taken before the start and again after the stop, to bracket the times in the trace.
    uint64_t before = now_ms();
    start({"--trace", trace});
    // Four data bytes of which none is like its neighbour, so a swapped order would show in the
    // hex text.
    position(&sim, 0x0A1B, 0x0384);
    std::vector<uint8_t> bad = request_bytes(105);
    bad[11] ^= 0x01;
    send_bytes(&sim, bad);
    send_bytes(&sim, request_bytes(105, nullptr, 2));
    frame f;
    // Not answered, yet acted on, so it must have its line.
    EXPECT_FALSE(transact(&sim, 8, rcu2_reset_guard, &f, 300));
    status(&sim);
    // The file is read only after the child has ended, when all it wrote is there.
    int status_code = stop_sim(&sim);
    ASSERT_TRUE(WIFEXITED(status_code) && WEXITSTATUS(status_code) == 0);
    uint64_t after = now_ms();

    std::string guard;
    for (int i = 0; i < 8; i++) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", rcu2_reset_guard[i]);
        guard += hex;
    }
    const char *const expected[][2] = {
        {"4", "0a1b038400000000"},
        {"8", guard.c_str()},
        {"105", "0000000000000000"},
    };
    std::vector<std::string> lines = file_lines(trace);
    ASSERT_EQ(3u, lines.size());
    double last = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE(lines[i]);
        double t = 0;
        char command[8], data[32];
        // The widths leave room for the terminator: 7 of 8 characters and 31 of 32, where the data
        // need 16.
        ASSERT_EQ(3, sscanf(lines[i].c_str(), "%lf %7s %31s", &t, command, data));
        EXPECT_EQ(expected[i][0], std::string(command));
        EXPECT_EQ(expected[i][1], std::string(data));
        // Both processes read the same clock, but now_ms drops the fraction of a millisecond,
        // hence the 1 ms of slack on either side.
        EXPECT_GE(t * 1000.0, (double)before - 1.0) << "the monotonic clock, in seconds";
        EXPECT_LE(t * 1000.0, (double)after + 1.0);
        EXPECT_GE(t, last);
        last = t;
        EXPECT_EQ('\n', lines[i].back());
    }
}

// The console's own link, codec and decoder against the simulator: both ends
// must agree on the frames and the block layouts.
class Rcu2SimWithConsoleLink : public Rcu2Sim {
protected:
    // The station and the link are global state shared by the tests in this program, so each test
    // begins from a reset.
    void SetUp() override
    {
        station_reset();
        commands_init();
        kom8b_reset_all();
        kom8b_set_address(KOM8B_CONSOLE_ADDRESS);
    }
    void TearDown() override
    {
        // The link lets go of the line before the simulator is stopped, also when an ASSERT ended
        // the test early.
        link_stop();
        Rcu2Sim::TearDown();
    }
    void start_link(const std::vector<std::string> &args)
    {
        start(args);
        close(sim.fd);  // the console opens the line exclusively
        sim.fd = -1;
        link_set_device(sim.proc.line.c_str());
        ASSERT_EQ(1, link_start());
    }
    // One transaction as the control cycle runs it; answers decode_response's
    // result, or -1 when no answer came.
    int transaction(void (*compose)(void))
    {
        // The link works on its own while this waits, so a request may be composed only once the
        // previous exchange is over.
        for (uint64_t end = now_ms() + 1000; !kom8b_idle(); sleep_ms(2))
            if (now_ms() > end)
                return -1;
        compose();
        kom8b_send();
        for (uint64_t end = now_ms() + 1000; !kom8b_response_ready(); sleep_ms(2))
            if (now_ms() > end) {
                // Puts the link back to idle, so that a missing answer does not block the next
                // transaction.
                kom8b_reset();
                return -1;
            }
        // Decoding comes before the reset, which gives up the received answer.
        int decoded = decode_response();
        kom8b_reset();
        return decoded;
    }
};

TEST_F(Rcu2SimWithConsoleLink, StatusPositionPolarisationAndHistoryDecodeAsSent)
{
    start_link({"--speed", "200", "--noise"});
    // Decoding gives 1 for a status block and 0 for the other answers asked for here; -1 would
    // mean none came.
    ASSERT_EQ(1, transaction(request_status));
    EXPECT_EQ(NO_WANTED_POSITION, station.antenna.wanted_azimuth_tenths);
    EXPECT_EQ(NO_WANTED_POSITION, station.antenna.wanted_elevation_tenths);
    EXPECT_EQ(1, field_read(STATION_COMBINED(FIELD_REC_FRAM), 0));
    EXPECT_GE(station.rcu2.algorithm_cps, 1);

    // The lambda has no captures, as it has to convert to the plain function pointer that
    // transaction takes.
    ASSERT_EQ(0, transaction([] { request_position(1234, 456); }));
    bool arrived = false;
    for (uint64_t end = now_ms() + 5000; now_ms() < end && !arrived; sleep_ms(20)) {
        ASSERT_EQ(1, transaction(request_status));
        arrived = station.antenna.azimuth_tenths == 1234 && station.antenna.elevation_tenths == 456 && !station.antenna.output_az_plus && !station.antenna.output_el_plus;
    }
    EXPECT_TRUE(arrived) << station.antenna.azimuth_tenths << " " << station.antenna.elevation_tenths;
    EXPECT_EQ(1234, station.antenna.wanted_azimuth_tenths);
    EXPECT_EQ(1u, station.antenna.starts_az_plus) << "one switch-on since the first block";

    ASSERT_EQ(0, transaction([] { request_polarisation(1); }));
    ASSERT_EQ(1, transaction(request_status));
    EXPECT_NE(0, station.transceiver.polarisation_rhcp);

    // Entry 0 fills hours 0 to 2 and entry 63 the last three wind hours, up to 47. Hour 3 must
    // still be unset, which shows that an answer writes no further than its own three values.
    ASSERT_EQ(0, transaction([] { request_history(0); }));
    ASSERT_EQ(0, transaction([] { request_history(63); }));
    for (int k : {0, 1, 2})
        EXPECT_NE(HIST_NOT_RECEIVED, station.history.temperature_min_tenths_c[k]) << k;
    EXPECT_NE(HIST_NOT_RECEIVED, station.history.wind_max_tenths_mps[47]);
    EXPECT_EQ(HIST_NOT_RECEIVED, station.history.temperature_min_tenths_c[3]);
    // The unit counted no receive errors: the noise runs only towards the console, and each
    // request arrived whole.
    EXPECT_EQ(0u, station.rcu2.frame_errors_high * 10000u + station.rcu2.frame_errors_low);
}
