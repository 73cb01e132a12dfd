// The KOM8B codec fed byte by byte: sending with its 20 ms delay, receiving
// short and long frames, every rejection, the hold in state 13, the silence
// rule and the hand-off interface.
#include "link/kom8b.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "base/station.h"
#include "tests/kom8b_frames.h"


static bytes written;
static void capture(uint8_t b) { written.push_back(b); }

static bytes head(const bytes &b, size_t n) { return bytes(b.begin(), b.begin() + n); }

static bytes cat(bytes a, const bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Kom8bTest : public testing::Test {
protected:
    uint32_t now = 1000;

    void SetUp() override
    {
        kom8b_reset_all();
        station_reset();
        kom8b_set_address(KOM8B_CONSOLE_ADDRESS);
        kom8b_set_writer(capture);
        now = 1000;
        kom8b_begin(now);
        written.clear();
    }
    void TearDown() override { kom8b_reset_all(); }

    void at(uint32_t tick)
    {
        now = tick;
        kom8b_set_now(tick);
    }
    void feed(const bytes &b)
    {
        for (uint8_t c : b)
            kom8b_feed(c);
    }
    // The send pump of the link thread: steps the send states to the end.
    void pump()
    {
        for (int i = 0; i < 40 && kom8b_get_state() >= KOM8B_SS_DELAY; i++)
            kom8b_feed(0);
    }
    void compose(uint8_t command, const uint8_t data[8])
    {
        ASSERT_EQ(kom8b_idle(), 1);
        kom8b_frame.address = KOM8B_RCU2_ADDRESS;
        kom8b_frame.command = command;
        memcpy(kom8b_frame.data, data, 8);
    }
};

static const uint8_t zeros[128] = {0};

TEST_F(Kom8bTest, ExampleRequestGoesOutExactlyAndNotBefore20ms)
{
    // Also across the wrap of the 32-bit tick count.
    const uint32_t starts[] = {1000, 0xFFFFFFF0u};
    for (uint32_t start : starts) {
        SCOPED_TRACE(start);
        SetUp();
        at(start);
        compose(105, zeros);
        kom8b_send();
        EXPECT_EQ(kom8b_get_state(), KOM8B_SS_DELAY);
        for (uint32_t t = start; t != start + KOM8B_SEND_DELAY_MS; t++) {
            at(t);
            kom8b_feed(0);
            kom8b_feed(0);
        }
        EXPECT_TRUE(written.empty());
        EXPECT_EQ(kom8b_get_state(), KOM8B_SS_DELAY);
        EXPECT_EQ(kom8b_get_last(), start) << "waiting is no activity";
        at(start + KOM8B_SEND_DELAY_MS);
        pump();
        EXPECT_EQ(written, (bytes{0x3C, 0x01, 0x69, 0, 0, 0, 0, 0, 0, 0, 0, 0x6A, 0x3E}));
        EXPECT_EQ(kom8b_get_state(), KOM8B_RS_RELAX);
        EXPECT_EQ(station_tx_bytes(), 13u);
        EXPECT_EQ(kom8b_frame.address, KOM8B_RCU2_ADDRESS);
    }
}

TEST_F(Kom8bTest, SendChecksumUsesBufferAddressAndWrapsPast255)
{
    const uint8_t data[8] = {0x07, 0x08, 0x01, 0xC2, 0xFF, 0xFF, 0xFF, 0xFF};
    compose(4, data);
    kom8b_frame.address = 0x80;
    kom8b_send();
    at(now + 20);
    pump();
    ASSERT_EQ(written.size(), 13u);
    EXPECT_EQ(written[1], 0x80);
    EXPECT_EQ(written[11], (uint8_t)(0x80 + 4 + 0x07 + 0x08 + 0x01 + 0xC2 + 4 * 0xFF));
    EXPECT_EQ(written, short_frame(0x80, 4, data));
}

TEST_F(Kom8bTest, CountsEveryWrittenByteEvenWithoutAPort)
{
    kom8b_set_writer(nullptr);
    for (int i = 0; i < 3; i++) {
        compose(5, zeros);
        kom8b_send();
        at(now + 25);
        pump();
    }
    EXPECT_EQ(station_tx_bytes(), 39u);
    station_count_rx_bytes(700);
    station_count_rx_bytes(5);
    EXPECT_EQ(station_rx_bytes(), 705u);
    station_reset();
    EXPECT_EQ(station_tx_bytes(), 0u);
    EXPECT_EQ(station_rx_bytes(), 0u);
}

// One row per received byte stream: whether it leaves a complete response, and
// which one.
struct receive_case {
    const char *name;
    bytes stream;
    int ready;
    int is_long;
    uint8_t command;
    uint8_t data0;
};

static std::vector<receive_case> receive_cases()
{
    uint8_t ff[8];
    memset(ff, 0xFF, 8);
    uint8_t ramp[128];
    for (int i = 0; i < 128; i++)
        ramp[i] = (uint8_t)(i * 7 + 3);
    const uint8_t small[8] = {0x11, 2, 3, 4, 5, 6, 7, 8};
    bytes good = short_frame(0, 0x85, small);
    bytes echo = short_frame(1, 0x69, zeros);
    bytes cut_by_start = good;
    cut_by_start.back() = KOM8B_SYNC1;
    bytes without_start(good.begin() + 1, good.end());
    return {
        {"short sum past 255", short_frame(0, 0xE9, ff), 1, 0, 0xE9, 0xFF},
        {"long all zero", long_frame(0, 0xE9, zeros), 1, 1, 0xE9, 0},
        {"long any command has sum 0", long_frame(0, 0x37, zeros), 1, 1, 0x37, 0},
        {"long ramp", long_frame(0, 0xEA, ramp), 1, 1, 0xEA, 3},
        {"noise before frame", cat({0x00, 0x3E, 0x5D, 0xFF, 0x01}, good), 1, 0, 0x85, 0x11},
        {"wrong address", short_frame(2, 0x85, small), 0, 0, 0, 0},
        {"wrong checksum", short_frame(0, 0x85, small, 1), 0, 0, 0, 0},
        {"wrong end byte", short_frame(0, 0x85, small, 0, ']'), 0, 0, 0, 0},
        {"long wrong checksum", long_frame(0, 0xE9, ramp, -1), 0, 1, 0, 0},
        {"long wrong end byte", long_frame(0, 0xE9, ramp, 0, '>'), 0, 1, 0, 0},
        {"long cut short is still receiving", head(long_frame(0, 0xE9, ramp), 100), 0, 1, 0, 0},
        {"echo of own request then answer", cat(echo, good), 1, 0, 0x85, 0x11},
        {"start byte where end expected is dropped", cat(cut_by_start, without_start), 0, 0, 0, 0},
        {"start byte where end expected, then a frame", cat(cut_by_start, good), 1, 0, 0x85, 0x11},
        {"rejected frame then a good one", cat(short_frame(0, 0x85, small, 3), good), 1, 0, 0x85,
         0x11},
    };
}

// Each stream is fed at once, and split at every offset with a pause of 99 ms
// (just under the silence limit) between the parts: the outcome is the same.
TEST_F(Kom8bTest, ReceivesWholeAndSplitAtEveryOffset)
{
    for (const receive_case &c : receive_cases()) {
        for (size_t split = 0; split <= c.stream.size(); split++) {
            SCOPED_TRACE(std::string(c.name) + " split at " + std::to_string(split));
            SetUp();
            feed(bytes(c.stream.begin(), c.stream.begin() + split));
            at(now + KOM8B_SILENCE_MS - 1);
            EXPECT_EQ(kom8b_silence(), 0);
            feed(bytes(c.stream.begin() + split, c.stream.end()));
            ASSERT_EQ(kom8b_response_ready(), c.ready);
            EXPECT_EQ(kom8b_is_long(), c.is_long);
            if (c.ready) {
                EXPECT_EQ(kom8b_frame.command, c.command);
                EXPECT_EQ(kom8b_frame.data[0], c.data0);
                EXPECT_EQ(kom8b_idle(), 0);
            }
        }
    }
}

TEST_F(Kom8bTest, ShortFrameStoresItsBytesAndKeepsTheRest)
{
    uint8_t block[128];
    for (int i = 0; i < 128; i++)
        block[i] = (uint8_t)(200 - i);
    feed(long_frame(0, 0xE9, block));
    ASSERT_TRUE(kom8b_response_ready());
    EXPECT_EQ(memcmp(kom8b_frame.data, block, 128), 0);
    EXPECT_EQ(kom8b_is_long(), 1);
    kom8b_reset();

    // A short request clears only bytes 0 to 7; bytes 8 to 127 keep the block.
    ASSERT_EQ(kom8b_idle(), 1);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(kom8b_frame.data[i], 0) << i;
    EXPECT_EQ(memcmp(kom8b_frame.data + 8, block + 8, 120), 0);

    kom8b_frame.address = KOM8B_RCU2_ADDRESS;
    kom8b_frame.command = 4;
    kom8b_send();
    at(now + KOM8B_SEND_DELAY_MS);
    pump();
    const uint8_t small[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    feed(short_frame(0, 0x84, small));
    ASSERT_TRUE(kom8b_response_ready());
    EXPECT_EQ(kom8b_is_long(), 0);
    EXPECT_EQ(memcmp(kom8b_frame.data, small, 8), 0);
    EXPECT_EQ(memcmp(kom8b_frame.data + 8, block + 8, 120), 0);
    EXPECT_EQ(kom8b_frame.address, KOM8B_RCU2_ADDRESS) << "receiving never writes the address";
}

TEST_F(Kom8bTest, CompleteResponseIsHeldUntilReset)
{
    const uint8_t first[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const uint8_t second[8] = {2, 2, 2, 2, 2, 2, 2, 2};
    feed(short_frame(0, 0x85, first));
    ASSERT_TRUE(kom8b_response_ready());
    at(now + 60000);
    feed(short_frame(0, 0x86, second));
    feed(long_frame(0, 0xE9, zeros));
    EXPECT_EQ(kom8b_get_last(), now) << "bytes in state 13 still count as activity";
    EXPECT_EQ(kom8b_silence(), 0);
    EXPECT_TRUE(kom8b_response_ready());
    EXPECT_EQ(kom8b_frame.command, 0x85);
    EXPECT_EQ(kom8b_frame.data[0], 1);
    EXPECT_EQ(kom8b_is_long(), 0);
    EXPECT_EQ(kom8b_idle(), 0);
    kom8b_reset();
    EXPECT_FALSE(kom8b_response_ready());
    EXPECT_EQ(kom8b_idle(), 1);
    kom8b_reset();  // no request follows: the frame buffer is given back
    feed(short_frame(0, 0x86, second));
    EXPECT_TRUE(kom8b_response_ready());
    EXPECT_EQ(kom8b_frame.command, 0x86);
}

TEST_F(Kom8bTest, OwnAddressDecidesAcceptanceAndReceiveChecksum)
{
    const uint8_t data[8] = {0, 0, 0, 0, 0, 0, 0, 0x40};
    kom8b_set_address(7);
    feed(short_frame(0, 0x85, data));
    EXPECT_FALSE(kom8b_response_ready());
    feed(short_frame(7, 0x85, data));
    EXPECT_TRUE(kom8b_response_ready());
}

// The silence rule clears a half-received short frame after 100 ms of quiet and
// leaves every other state alone.
TEST_F(Kom8bTest, SilenceRuleDropsOnlyHalfShortFrames)
{
    struct {
        const char *name;
        bytes prefix;
        int send;
        uint32_t quiet;
        int dropped;
    } cases[] = {
        {"short frame after 100 ms", head(short_frame(0, 5, zeros), 6), 0, 100, 1},
        {"short frame after 99 ms", head(short_frame(0, 5, zeros), 6), 0, 99, 0},
        {"just the start byte", {KOM8B_SYNC1}, 0, 5000, 1},
        {"at rest", {}, 0, 5000, 0},
        {"long frame midway", head(long_frame(0, 5, zeros), 40), 0, 5000, 0},
        {"long frame at its checksum", head(long_frame(0, 5, zeros), 131), 0, 5000, 0},
        {"complete response", short_frame(0, 5, zeros), 0, 5000, 0},
        {"request waiting to go out", {}, 1, 5000, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        feed(c.prefix);
        if (c.send)
            kom8b_send();
        uint8_t before = kom8b_get_state();
        at(now + c.quiet);
        EXPECT_EQ(kom8b_silence(), c.dropped);
        EXPECT_EQ(kom8b_get_state(), c.dropped ? (uint8_t)KOM8B_RS_RELAX : before);
    }
    // The rest of an abandoned frame is noise; the next start byte begins anew.
    SetUp();
    const uint8_t data[8] = {KOM8B_SYNC2, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    bytes f = short_frame(0, 0x85, data);
    feed(bytes(f.begin(), f.begin() + 4));
    at(now + KOM8B_SILENCE_MS);
    kom8b_silence();
    feed(bytes(f.begin() + 4, f.end()));
    EXPECT_FALSE(kom8b_response_ready());
    EXPECT_EQ(kom8b_get_state(), KOM8B_RS_RELAX);
    feed(f);
    EXPECT_TRUE(kom8b_response_ready());
}

// A late answer (to a request given up) arriving on the link thread while
// the user-interface thread composes the next request: its bytes are not
// received into the frame buffer, and the request goes out as composed.
TEST_F(Kom8bTest, ALateAnswerBetweenIdleAndSendLeavesTheRequestAsComposed)
{
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8}, stale[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    struct {
        const char *what;
        bytes late;
    } rows[] = {
        {"a whole short answer", short_frame(KOM8B_CONSOLE_ADDRESS, 0x85, stale)},
        {"the start of a long one", head(long_frame(KOM8B_CONSOLE_ADDRESS, 0xE9, zeros), 20)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        SetUp();
        ASSERT_EQ(kom8b_idle(), 1);
        at(now + 3);
        feed(row.late);  // between the idle check and the request's bytes
        kom8b_frame.address = KOM8B_RCU2_ADDRESS;
        kom8b_frame.command = 4;
        memcpy(kom8b_frame.data, data, 8);
        at(now + 1);
        feed(head(row.late, 3));  // and between the request's bytes and its hand-over
        EXPECT_EQ(kom8b_idle(), 1) << "still the composer's";
        memcpy(kom8b_frame.data, data, 8);
        kom8b_send();
        at(now + KOM8B_SEND_DELAY_MS);
        pump();
        EXPECT_EQ(written, short_frame(KOM8B_RCU2_ADDRESS, 4, data));
        EXPECT_EQ(kom8b_response_ready(), 0);
    }
}

TEST_F(Kom8bTest, StateNumbersWithoutAStateDoNothing)
{
    const uint8_t states[] = {18, 19, 36, 100, 254, 255, KOM8B_DISABLED};
    for (uint8_t s : states) {
        SCOPED_TRACE((int)s);
        SetUp();
        memset(kom8b_frame.data, 0x5A, sizeof kom8b_frame.data);
        kom8b_force_state(s);
        at(now + 500);
        feed({KOM8B_SYNC1, 0, 0x85, KOM8B_LSTART, 0});
        EXPECT_EQ(kom8b_get_state(), s);
        EXPECT_TRUE(written.empty());
        EXPECT_EQ(kom8b_frame.data[0], 0x5A);
        EXPECT_EQ(kom8b_get_last(), s == KOM8B_DISABLED ? now : 1000u);
        EXPECT_EQ(kom8b_idle(), 0);
        EXPECT_EQ(kom8b_response_ready(), 0);
    }
}

TEST_F(Kom8bTest, ActivityMarksLast)
{
    at(2000);
    kom8b_feed(0x00);  // noise at rest is consumed, so it is activity
    EXPECT_EQ(kom8b_get_last(), 2000u);
    at(2500);
    kom8b_send();
    EXPECT_EQ(kom8b_get_last(), 2500u);
    at(2530);
    pump();
    EXPECT_EQ(kom8b_get_last(), 2530u);
    kom8b_begin(9000);
    EXPECT_EQ(kom8b_get_state(), KOM8B_RS_RELAX);
    EXPECT_EQ(kom8b_get_last(), 9000u);
}

static int wakes;
static uint8_t state_when_woken;
static void count_wake(void)
{
    wakes++;
    state_when_woken = kom8b_get_state();
}

TEST_F(Kom8bTest, SendWakesTheLinkAfterTheHandOver)
{
    wakes = 0;
    kom8b_set_waker(count_wake);
    uint32_t before = kom8b_send_count();
    compose(105, zeros);
    kom8b_send();
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(state_when_woken, KOM8B_SS_DELAY) << "the request is handed over before the wake-up";
    EXPECT_EQ(kom8b_send_count(), before + 1);
    at(now + 7);
    kom8b_mark_activity();
    EXPECT_EQ(kom8b_get_last(), now);
    kom8b_set_waker(nullptr);
    at(now + 20);
    pump();
    compose(105, zeros);
    kom8b_send();
    EXPECT_EQ(wakes, 1);
}

// With the link's clock installed, the 20 ms count from the hand-over itself:
// feeds with the `now` of a pass before it (or long before it, the thread
// having slept) never let the request leave early, across the wrap too. This
// is what keeps a request handed over in the middle of a link pass, when that
// pass has already sampled `now`, from leaving on the pass's later feeds.
static uint32_t hand_over_tick;
static uint32_t hand_over_clock(void) { return hand_over_tick; }

TEST_F(Kom8bTest, WithAClockTheDelayCountsFromTheHandOver)
{
    kom8b_set_clock(hand_over_clock);
    const uint32_t starts[] = {1000, 0xFFFFFFF8u};
    for (uint32_t start : starts) {
        SCOPED_TRACE(start);
        written.clear();
        at(start - 500);  // the thread's last pass
        hand_over_tick = start;
        compose(4, zeros);
        kom8b_send();
        pump();
        EXPECT_EQ(kom8b_get_state(), KOM8B_SS_DELAY) << "a pass from before the hand-over";
        at(start + 19);
        pump();
        EXPECT_EQ(kom8b_get_state(), KOM8B_SS_DELAY);
        at(start + 20);
        pump();
        EXPECT_EQ(kom8b_get_state(), KOM8B_RS_RELAX);
        EXPECT_EQ(written.size(), 13u);
    }
}
