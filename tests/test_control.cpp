// The control cycle against the real codec: a fake link thread pumps the send
// states and captures the bytes, a fake RCU2 answers (or stays silent), and the
// tick count is frozen and stepped by hand.
#include "control/control.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "base/ui.h"
#include "config/elevation_limit.h"
#include "console/control_dialog.h"
#include "control/pass_report.h"
#include "link/commands.h"
#include "link/kom8b.h"
#include "link/rcu2_blocks.h"
#include "link/serial_link.h"
#include "tests/elevation_limit_file.h"
#include "tests/file_text.h"
#include "tests/local_time.h"
#include "tests/scratch_folder.h"
#include "tracking/record.h"
#include "tracking/tracking.h"

namespace {

// A short frame is 13 bytes: start character, address, command, 8 data bytes, checksum, end
// character. The offsets used below follow from that, the command being byte 2. TICK is in
// milliseconds.
enum { FRAME = 13, TICK = 10 };

// What the tracking program does during a slow-line run.
enum slow_line_mode { STILL, MOVING, PARKED };

// Starts below the wrap of the 32-bit tick count, so every test crosses it.
const uint32_t T0 = 0xFFFFF000u;

// A request as it stood in the codec's frame buffer right after the control_tick that sent it;
// `tick` is the tick count of that call, not the later moment when the last byte is out.
struct sent_request {
    uint32_t tick;
    uint8_t command;
    uint8_t data[8];
};

// Global because the hooks are plain function pointers without a context argument. SetUp assigns a
// fresh value, so nothing carries over from one test to the next.
struct fakes {
    std::vector<uint8_t> wire;
    int refreshes, list_invalidations;
    std::vector<std::pair<int, std::string>> texts;
    std::vector<struct tm> journal;
    int io_open, io_pending, io_responses;
    uint8_t io_command;
} fk;

void capture_byte(uint8_t b) { fk.wire.push_back(b); }
void count_refresh(void) { fk.refreshes++; }
void count_list(void) { fk.list_invalidations++; }
void record_text(int id, const char *text) { fk.texts.push_back({id, text}); }
void record_minute(const struct tm *local) { fk.journal.push_back(*local); }
int io_exists(void) { return fk.io_open; }
// Returns 1 when it has put a request into the codec's frame and 0 when there is nothing to send.
// While the codec is busy the frame belongs to another request, so io_pending stays set and a
// later call tries again. Only the command is written; address and data stay as they are.
int io_request(uint32_t)
{
    if (!fk.io_pending || !kom8b_idle())
        return 0;
    fk.io_pending = 0;
    kom8b_frame.command = fk.io_command;
    return 1;
}
void io_response(void) { fk.io_responses++; }

struct tm local_time(int hour, int min, int sec)
{
    return test_december_time(22, hour, min, sec);
}

class ControlCycle : public ::testing::Test {
protected:
    char dir[64];
    // The tick count the test steps by hand. From T0 it wraps 4096 ms into a run, going from
    // 0xFFFFFFFA to 0x00000004 in 10 ms steps, so times are compared by their difference and not
    // by their size.
    uint32_t now = T0;
    std::vector<sent_request> sends;
    // While this is false, frames still go out and are captured but stay unanswered, and
    // answered_bytes does not advance.
    bool answering = true;
    bool answer_reset = false;
    bool answer_all_with_status = false;  // every answer is a status block
    // Offset in fk.wire of the first frame not yet queued for an answer; it grows by whole frames.
    size_t answered_bytes = 0;
    uint32_t answer_delay = 0;  // ms from a request being out to its answer
    std::vector<std::pair<uint32_t, size_t>> due_answers;  // (tick, wire offset of the request)

    // Everything is reset before it is configured, and the wall clock and tick count are frozen
    // before control_init, which takes its starting time from them. Without that the first seconds
    // and minutes of a run would depend on when the test was started.
    void SetUp() override
    {
        snprintf(dir, sizeof dir, "/tmp/test_control.XXXXXX");
        ASSERT_FALSE(scratch_open(dir).empty());
        fk = fakes();
        station_reset();
        kom8b_reset_all();
        control_reset();
        ui_reset();
        elevation_limit_reset();
        snprintf(settings.program_folder, sizeof settings.program_folder, "%s", dir);
        std::string tty = std::string(dir) + "/no-such-tty";
        link_set_device(tty.c_str());  // the watchdog's restart fails here, by design
        settings.safe_timeout = 30;
        kom8b_set_address(KOM8B_CONSOLE_ADDRESS);
        kom8b_set_writer(capture_byte);
        ui_hooks hooks = {count_refresh, record_text, count_list, io_exists, nullptr, io_request, io_response};
        ui_install(&hooks);
        control_set_journal_writer(record_minute);
        struct tm noon = local_time(12, 0, 0);
        clock_set_local(&noon);
        clock_set_tick(now);
        kom8b_set_now(now);
        control_init(now);
    }

    // The modules hold these pointers for the life of the process, so the fakes are withdrawn and
    // the clock is released before the next test or program part uses them.
    void TearDown() override
    {
        kom8b_set_writer(nullptr);
        control_set_journal_writer(nullptr);
        ui_reset();
        clock_release();
        scratch_close(dir);
    }

    void load_limit(const char *text) { ASSERT_EQ(elevation_limit_load_text(dir, text), 1); }

    // A fresh start for the next row of a table test.
    void next_row()
    {
        // gtest builds the fixture once per test, so rows of a table share it. The members below
        // get their starting values by hand, and `now` must be back at T0 before SetUp hands it to
        // the clock and to control_init.
        TearDown();
        now = T0;
        sends.clear();
        answering = true;
        answered_bytes = 0;
        answer_delay = 0;
        due_answers.clear();
        SetUp();
    }

    // The link thread's part: step the send states, then let the RCU2 answer
    // a frame that has gone out completely, `answer_delay` ms later.
    void link_pass()
    {
        kom8b_set_now(now);
        // Feeding a zero steps the sender, 16 steps a pass, only while the wire holds fewer than
        // 13 bytes per counted request. A frame therefore takes several passes, and no zeros are
        // fed once it is out and an answer may be coming in.
        if (fk.wire.size() < (size_t)FRAME * station.link.requests_sent)
            for (int i = 0; i < 16; i++)
                kom8b_feed(0);
        // At most one frame is queued per pass, the oldest first. Frames sent while `answering`
        // was false are still in the wire buffer and get their answers once it is true again.
        if (answering && fk.wire.size() >= answered_bytes + FRAME) {
            due_answers.push_back({now + answer_delay, answered_bytes});
            answered_bytes += FRAME;
        }
        // The signed difference holds across the wrap. An answer due at 0x00000004 seen at
        // 0xFFFFFFFA gives -10 and waits, where a plain comparison would deliver it early; one due
        // at 0xFFFFFFFA seen at 0x00000004 gives 10 and goes.
        while (!due_answers.empty() && (int32_t)(now - due_answers.front().first) >= 0) {
            size_t at = due_answers.front().second;
            due_answers.erase(due_answers.begin());
            answer(&fk.wire[at]);
        }
    }

    // Runs from T0 to `end` with a record every 150 ms: of a satellite standing
    // still (the same target in each; another one from 5 s on), of one that
    // moves (a new target in each: record k asks for azimuth 1000 + k tenths),
    // or none at all and the antenna parked after 1 s.
    void run_slow_line(int mode, uint32_t end)
    {
        settings.hysteresis = 20;
        settings.safe_timeout = mode == PARKED ? 1 : 30;
        // The loop compares with != because T0 + 10000 has wrapped and is numerically smaller than
        // T0. So `end` has to lie a whole number of ticks after `now`, or the loop would run past
        // it.
        for (int k = 0; now != end; tick()) {
            // Record k is due 150 * k ms after T0: k = 2 waits until 300 ms have passed. The
            // `continue` still runs the tick in the loop header, so time goes on between records.
            if (mode == PARKED || (now - T0) / 150 < (uint32_t)k)
                continue;
            bool early = now - T0 < 5000;
            if (mode == MOVING)  // unnamed: the target is the position itself
                send_record(100.0 + 0.1 * k, 30.0, "");
            else
                send_record(early ? 150.0 : 200.0, early ? 40.0 : 30.0, "SLOW");
            k++;
        }
    }

    // The tracking program's record of the satellite `name` at az/el degrees,
    // its predicted track standing on the same point.
    void send_record(double az, double el, const char *name)
    {
        tracking_record rec = {};
        snprintf(rec.name, sizeof rec.name, "%s", name);
        rec.azimuth = az;
        rec.elevation = el;
        rec.distance = 1000.0;
        // The track points are in thousandths of a degree, so 150.0 becomes 150000. With all of
        // them on one point the record predicts no movement, and the target depends on the
        // position alone.
        for (int i = 0; i < TRACK_POINTS; i++) {
            rec.future_track[i].azimuth = rec.past_track[i].azimuth = az * 1000.0;
            rec.future_track[i].elevation = rec.past_track[i].elevation = el * 1000.0;
        }
        uint8_t bytes[RECORD_SIZE];
        // Encoded and handed over as a message, so the record passes through the real decoder and
        // its checks on sender class, kind and size, not straight into `station`.
        record_encode(&rec, bytes);
        tracking_receive(TRACKING_SENDER_CLASS, TRACKING_KIND_TAG, RECORD_SIZE, bytes);
    }

    // One frame from the RCU2: short (8 data bytes, the checksum over address,
    // command and data) or long (128 data bytes, the checksum over the data).
    void feed_frame(bool is_long, uint8_t command, const uint8_t *data)
    {
        int n = is_long ? 128 : 8;
        // The sum is kept to 8 bits at each step and so wraps at 256. A long frame starts from 0:
        // the status block below, zero but for one byte of 100, gets the checksum 100.
        uint8_t sum = is_long ? 0 : (uint8_t)(KOM8B_CONSOLE_ADDRESS + command);
        kom8b_feed(is_long ? '[' : '<');
        kom8b_feed(KOM8B_CONSOLE_ADDRESS);
        kom8b_feed(command);
        for (int i = 0; i < n; i++) {
            kom8b_feed(data[i]);
            sum = (uint8_t)(sum + data[i]);
        }
        // The checksum follows the last data byte, and the closing character has to match the
        // opening one: ']' for '[' and '>' for '<'.
        kom8b_feed(sum);
        kom8b_feed(is_long ? ']' : '>');
    }

    void answer(const uint8_t *frame)
    {
        uint8_t command = frame[2];
        // By default the reset gets no reply, and the console is expected not to wait for one;
        // answer_reset turns that round.
        if (command == RCU2_CMD_RESET && !answer_reset)
            return;
        if (command == RCU2_CMD_STATUS || command == RCU2_CMD_IO_STATUS || answer_all_with_status) {
            uint8_t block[128] = {};
            block[1] = 100;  // antenna.azimuth_tenths 10.0 degrees
            // An answer carries the command of its request plus 128: 105 for status comes back as
            // 233. With answer_all_with_status the 233 is sent whatever was asked.
            feed_frame(true, answer_all_with_status ? 233 : (uint8_t)(command + 128), block);
            return;
        }
        // The other requests, the history entries among them, get a short frame with eight zero
        // data bytes.
        uint8_t data[8] = {};
        feed_frame(false, (uint8_t)(command + 128), data);
    }

    // One timer tick `TICK` ms after the previous one.
    void tick()
    {
        now += TICK;
        clock_set_tick(now);
        kom8b_set_now(now);
        // control_tick does not report whether it sent something, so the change of the request
        // counter tells. The frame is copied before link_pass, because an answer fed there goes
        // through the same codec and could change it.
        uint32_t before = station.link.requests_sent;
        control_tick();
        if (station.link.requests_sent != before) {
            sent_request r = {now, kom8b_frame.command, {}};
            memcpy(r.data, kom8b_frame.data, 8);
            sends.push_back(r);
        }
        // Last in the tick, so an answer delivered here is seen by control_tick one tick later at
        // the earliest. The timing figures in the tests count on this.
        link_pass();
    }

    // One tick at the absolute tick count `t`.
    void tick_at(uint32_t t)
    {
        // Sets the count back by one TICK so that tick() lands exactly on `t`. The ticks between
        // the previous one and `t` are not run.
        now = t - TICK;
        tick();
    }

    void run_for(uint32_t ms)
    {
        // Rounds up to whole ticks: 25 ms gives three ticks, 30 ms in all, while 250 ms gives
        // exactly 25.
        for (uint32_t t = 0; t < ms; t += TICK)
            tick();
    }

    // Commands of the requests on the wire, in order.
    std::vector<int> wire_commands() const
    {
        std::vector<int> out;
        // Counts only complete frames; one still going out at the end of a run is left off.
        for (size_t i = 0; i + FRAME <= fk.wire.size(); i += FRAME)
            out.push_back(fk.wire[i + 2]);
        return out;
    }

    // The pointers lead into `sends`, so they hold only until the next tick that sends or the next
    // sends.clear(). Call it again after either.
    std::vector<const sent_request *> sends_of(uint8_t command) const
    {
        std::vector<const sent_request *> out;
        for (const sent_request &r : sends)
            if (r.command == command)
                out.push_back(&r);
        return out;
    }
};

// High byte first, and signed: 0x04 0xB0 gives 1200, 0xFF 0xFE gives -2.
int be16(const uint8_t *p) { return (int16_t)((p[0] << 8) | p[1]); }

TEST_F(ControlCycle, AnsweredAtOnceTheCycleRunsStatusThenHistoryInPollOrder)
{
    run_for(4000);
    std::vector<int> cmds = wire_commands();
    // More than 70 requests are needed for the wrap: 64 history entries and the status requests
    // sent in between.
    ASSERT_GT(cmds.size(), 70u);
    EXPECT_EQ(cmds[0], RCU2_CMD_STATUS);
    // Between the status requests the history entries follow one another,
    // 0 first, and entry 63 is followed by entry 0.
    int expected_entry = 0, statuses = 0;
    for (int c : cmds) {
        if (c == RCU2_CMD_STATUS) {
            statuses++;
            continue;
        }
        ASSERT_EQ(c, rcu2_history_command((uint8_t)expected_entry)) << "entry " << expected_entry;
        expected_entry = (expected_entry + 1) % RCU2_HISTORY_ENTRIES;
    }
    EXPECT_GT(cmds.size() - statuses, 64u) << "the poll wrapped past entry 63";
    // The status request is wanted again once more than 500 ms have passed.
    std::vector<const sent_request *> status = sends_of(RCU2_CMD_STATUS);
    // A status goes out about every 540 ms, so 4000 ms hold at least seven.
    ASSERT_GE(status.size(), 7u);
    for (size_t i = 1; i < status.size(); i++) {
        uint32_t gap = status[i]->tick - status[i - 1]->tick;
        // With ticks of 10 ms the first gap above 500 is 510. The upper bound of 560 adds the
        // transaction that may be under way when the status falls due.
        EXPECT_GT(gap, 500u);
        EXPECT_LE(gap, 560u) << "a status request waits at most one transaction";
    }
    EXPECT_EQ(station.link.timeouts, 0u);
    // The run can stop in the middle of a transaction, so one request may still be waiting for its
    // answer.
    EXPECT_EQ(station.link.responses_received + (control_awaiting_response() ? 1 : 0), station.link.requests_sent);
    EXPECT_EQ(station.link.status_valid, 1);
    EXPECT_EQ(station.antenna.azimuth_tenths, 100);
}

TEST_F(ControlCycle, CommandsGoInPriorityOrderAtLeast100msApart)
{
    load_limit("LIMIT = 0, 3\nLIMIT = 180, 3\n");
    run_for(100);  // a transaction is under way: every flag below waits for it
    // Index of the first request to go out after the flags below are set; the last check of the
    // test uses it.
    size_t first = sends.size();
    fk.io_open = 1;
    fk.io_pending = 1;
    fk.io_command = RCU2_CMD_IO_STATUS;
    station.manual.azimuth_deg = 120;
    station.manual.elevation_deg = 20;
    station.manual.changed = 1;
    station.target.azimuth_tenths = 500;
    station.target.elevation_tenths = 300;
    station.target.changed = 1;
    station.tracking.last_record_tick_ms = now;
    station.requests.polarisation_rhcp = 0;
    station.requests.polarisation = 1;
    station.requests.reset = 1;
    station.requests.setup = 1;
    run_for(1500);

    std::vector<const sent_request *> cmds;
    // rcu2_history_entry takes the answer's code, hence the + 128, and is negative for anything
    // that is not a history entry. What remains are the commands asked for above, without the
    // polling between them.
    for (const sent_request &r : sends)
        if (r.command != RCU2_CMD_STATUS && rcu2_history_entry((uint8_t)(r.command + 128)) < 0)
            cmds.push_back(&r);
    ASSERT_EQ(cmds.size(), 6u);
    const int order[] = {RCU2_CMD_IO_STATUS, RCU2_CMD_POSITION, RCU2_CMD_POSITION, RCU2_CMD_POLARISATION, RCU2_CMD_RESET,
                         RCU2_CMD_SETUP_RELOAD};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(cmds[i]->command, order[i]) << "request " << i;
    // The manual target is kept in whole degrees and the wire carries tenths, so 120 becomes 1200.
    // The automatic target is in tenths already and goes out as 500.
    EXPECT_EQ(be16(cmds[1]->data), 1200);  // the manual target first
    EXPECT_EQ(be16(cmds[1]->data + 2), 200);
    EXPECT_EQ(be16(cmds[2]->data), 500);  // then the automatic one
    EXPECT_EQ(be16(cmds[2]->data + 2), 300);
    EXPECT_EQ(cmds[3]->data[0], 0);  // LHCP
    // Starts at 2 because the pair of the I/O request and the first position is not held to the
    // spacing.
    for (int i = 2; i < 6; i++)
        EXPECT_GT(cmds[i]->tick - cmds[i - 1]->tick, 100u) << "spacing before request " << i;
    // The I/O dialog's request does not wait for the spacing and comes first.
    ASSERT_GT(sends.size(), first);
    // Compares addresses, not contents: the I/O request must be the very next one sent, with no
    // status or history request before it.
    EXPECT_EQ(cmds[0], &sends[first]);
    EXPECT_EQ(fk.io_responses, 1);
}

TEST_F(ControlCycle, TargetsAreRaisedToTheElevationLimit)
{
    // The same 12 degrees at both azimuths makes the limit 120 tenths at the azimuth of 120 used
    // here, so a manual elevation of 5 degrees, 50 tenths, is raised to 120 and one of 30 goes out
    // as 300.
    load_limit("LIMIT = 0, 12\nLIMIT = 180, 12\n");
    struct {
        const char *name;
        int manual;  // 1: manual.azimuth_deg/manual.elevation_deg in degrees, 0: target.sent_azimuth_tenths/target.sent_elevation_tenths in tenths
        int azim, elev;
        int sent_azim, sent_elev;
    } cases[] = {
        {"manual below the limit", 1, 120, 5, 1200, 120},
        {"manual above the limit", 1, 120, 30, 1200, 300},
        {"automatic at the limit", 0, 1200, 120, 1200, 120},
        {"automatic a tenth above", 0, 1200, 121, 1200, 121},
        {"automatic a tenth below", 0, 1200, 119, 1200, 120},
    };
    for (const auto &c : cases) {
        sends.clear();
        // Lets the spacing after the previous row's position request run out. No position may go
        // during this time, as the row expects exactly one.
        run_for(200);
        if (c.manual) {
            station.manual.azimuth_deg = (int16_t)c.azim;
            station.manual.elevation_deg = (int16_t)c.elev;
            station.manual.changed = 1;
        } else {
            station.target.azimuth_tenths = (int16_t)c.azim;
            station.target.elevation_tenths = (int16_t)c.elev;
            station.tracking.last_record_tick_ms = now;
            station.target.changed = 1;
        }
        run_for(200);
        std::vector<const sent_request *> pos = sends_of(RCU2_CMD_POSITION);
        ASSERT_EQ(pos.size(), 1u) << c.name;
        EXPECT_EQ(be16(pos[0]->data), c.sent_azim) << c.name;
        EXPECT_EQ(be16(pos[0]->data + 2), c.sent_elev) << c.name;
    }
}

TEST_F(ControlCycle, SilentRcu2IsGivenUpAfter500msAndTheLinkRestartedEvery5s)
{
    answering = false;
    tick();
    ASSERT_EQ(sends.size(), 1u);
    uint32_t sent = sends[0].tick;
    // Stops at exactly 500 ms after the send, the last tick at which the request must still be
    // waiting; the tick after it, at 510 ms, has to give up.
    while (now - sent < 500)
        tick();
    EXPECT_EQ(station.link.timeouts, 0u) << "exactly 500 ms is not yet a give-up";
    EXPECT_TRUE(control_awaiting_response());
    // Taken just before the give-up, so the checks below show that this one tick refreshed the
    // labels and the list once each.
    int refreshes = fk.refreshes, lists = fk.list_invalidations;
    tick();
    EXPECT_EQ(station.link.timeouts, 1u);
    EXPECT_EQ(fk.refreshes, refreshes + 1);
    EXPECT_EQ(fk.list_invalidations, lists + 1);
    tick();
    EXPECT_EQ(sends.size(), 2u) << "the next request goes out on the following tick";

    while (now - T0 < 5000)
        tick();
    EXPECT_EQ(station.link.restarts, 0u) << "exactly 5000 ms is not yet a restart";
    tick();
    EXPECT_EQ(station.link.restarts, 1u);
    run_for(5000);
    EXPECT_EQ(station.link.restarts, 1u) << "5000 ms after the restart";
    tick();
    EXPECT_EQ(station.link.restarts, 2u);
    // About two give-ups a second; none ever collected.
    EXPECT_GE(station.link.timeouts, 18u);
    EXPECT_LE(station.link.timeouts, 20u);
    EXPECT_EQ(station.link.responses_received, 0u);
    EXPECT_EQ(file_text(std::string(dir) + "/Zendro.log"), "MAIN: RCU2 neodpovida, restart komunikace.\r\n")
        << "an outage is logged once, not at every restart";
    answering = true;
    run_for(1000);
    EXPECT_GT(station.link.responses_received, 0u);
    EXPECT_EQ(file_text(std::string(dir) + "/Zendro.log"),
              "MAIN: RCU2 neodpovida, restart komunikace.\r\nMAIN: RCU2 opet odpovida (2 restartu komunikace).\r\n");
}

// The longest silence between two requests, with the run's start and end
// counted as requests.
uint32_t longest_gap(const std::vector<uint32_t> &ticks, uint32_t start, uint32_t end)
{
    // Unsigned differences stay right across the wrap. For ticks 100 and 700 in a run from 0 to
    // 1000 the gaps are 100, 600 and 300, so the result is 600. An empty list gives the whole run,
    // which makes a request that never went fail the check.
    uint32_t longest = 0, previous = start;
    for (uint32_t t : ticks) {
        longest = t - previous > longest ? t - previous : longest;
        previous = t;
    }
    return end - previous > longest ? end - previous : longest;
}

// An RCU2 that answers every request `delay` ms after it is out: the status
// is asked for at least every 2 s, the line never falls silent for 1.5 s, an
// unchanged target never goes twice in a row, and the targets still reach
// the wire, the moving one never more than 2 s old.
TEST_F(ControlCycle, OnASlowLineStatusIsStillAskedForAndTargetsStillGo)
{
    const char *const mode_names[] = {"still", "moving", "parked"};
    // A frame needs 20 ms to go out, so the delays up to 450 are answered within the 500 ms limit
    // and those from 482 on arrive after the give-up. 482 misses it only just.
    const uint32_t delays[] = {0, 60, 150, 300, 450, 482, 520, 700};
    const uint32_t end = T0 + 10000, changed = T0 + 5000;
    for (uint32_t delay : delays) {
        for (int mode = STILL; mode <= PARKED; mode++) {
            SCOPED_TRACE(testing::Message() << delay << " ms late, " << mode_names[mode]);
            // Has to come before answer_delay is set, since it puts the delay back to 0.
            next_row();
            answer_delay = delay;
            run_slow_line(mode, end);

            std::vector<uint32_t> all, status, positions, first, second;
            int repeats = 0, stale = 0;
            for (size_t i = 0; i < sends.size(); i++) {
                const sent_request &r = sends[i];
                all.push_back(r.tick);
                if (r.command == RCU2_CMD_STATUS)
                    status.push_back(r.tick);
                if (r.command != RCU2_CMD_POSITION)
                    continue;
                positions.push_back(r.tick);
                int az = be16(r.data), el = be16(r.data + 2);
                // The wire values of the two targets run_slow_line sends when the satellite stands
                // still: 150.0 and 40.0 degrees at first, 200.0 and 30.0 from 5 s on.
                if (az == 1500 && el == 400)
                    first.push_back(r.tick);
                if (az == 2000 && el == 300)
                    second.push_back(r.tick);
                // In the moving run the azimuth tells which record it came from. 1010 is record
                // 10, received 1500 ms after T0, so it may go out until 3500 ms after T0 and
                // counts as stale later than that.
                if (mode == MOVING && r.tick - (T0 + 150u * (uint32_t)(az - 1000)) > 2000u)
                    stale++;
                // Only direct neighbours count: the same target may go again once another request
                // has been sent in between. The four bytes compared are azimuth and elevation.
                if (i > 0 && sends[i - 1].command == RCU2_CMD_POSITION && !memcmp(sends[i - 1].data, r.data, 4))
                    repeats++;
            }
            EXPECT_LT(longest_gap(all, T0, end), 1500u) << "the line falls silent";
            EXPECT_LE(longest_gap(status, T0, end), 2000u) << "status is not asked for";
            EXPECT_EQ(repeats, 0) << "the same target twice in a row";
            if (mode == STILL) {
                // The emptiness tests come first so that a target that never went fails the check
                // and does not read past an empty list.
                EXPECT_TRUE(!first.empty() && first[0] - T0 <= 2000u && !second.empty() &&
                            second[0] - changed <= 3000u)
                    << "a target is late or never went";
            } else {  // the moving target, and the park while it lasts
                // Parking begins only after 1 s without records, so the gaps of that run are
                // counted from T0 + 1000.
                EXPECT_LE(longest_gap(positions, mode == PARKED ? T0 + 1000 : T0, end), 2000u);
            }
            EXPECT_EQ(stale, 0) << "a target older than 2 s went";
            EXPECT_EQ(station.link.restarts, 0u) << "an RCU2 that answers, however late, is not restarted";
            // 20 ms is the time a frame takes to go out. For the later delays status_valid is not
            // checked, because their answers are dropped.
            if (delay + 20 < 500) {
                EXPECT_EQ(station.link.status_valid, 1) << "the status blocks come back in time";
            }
        }
    }
}

TEST_F(ControlCycle, AnAnswerAfterItsGiveUpIsDroppedAndTheNextRequestGoesAtOnce)
{
    answer_delay = 482;  // out 20 ms after the send: complete just after the give-up
    tick();
    ASSERT_EQ(sends.size(), 1u);
    ASSERT_EQ(sends[0].command, RCU2_CMD_STATUS);
    // The request goes at 10 ms and is out at 30, so its answer is due at 512 and the give-up
    // falls at 520. In that same tick control_tick gives up first and link_pass then delivers the
    // answer, which is why it is ready but uncollected below.
    while (station.link.timeouts == 0)
        tick();
    uint32_t given_up = now;
    ASSERT_TRUE(kom8b_response_ready()) << "the answer came after the give-up";
    tick();
    ASSERT_EQ(sends.size(), 2u) << "the late answer does not hold the codec";
    EXPECT_EQ(sends[1].tick, given_up + TICK);
    EXPECT_EQ(station.link.responses_received, 0u) << "dropped, not collected";
    EXPECT_EQ(station.link.status_valid, 0);
    EXPECT_NE(station.antenna.azimuth_tenths, 100) << "its status block is not decoded";
    // Every answer of such a line is late: requests go on, and the RCU2 that
    // answers them counts as heard, so the watchdog leaves the link alone.
    run_for(6000);
    EXPECT_GE(sends.size(), 12u);
    EXPECT_EQ(station.link.restarts, 0u);
}

TEST_F(ControlCycle, RhcpThenLhcpBeforeTheRequestGoesSendsOneLhcp)
{
    // A request in flight keeps the polarisation from going out between the two commands. The
    // second then overwrites the wanted direction while the single request flag stays set.
    run_for(20);  // the status request is in flight
    control_dialog_command(CD_RHCP);
    control_dialog_command(CD_LHCP);
    run_for(600);
    std::vector<const sent_request *> polar = sends_of(RCU2_CMD_POLARISATION);
    ASSERT_EQ(polar.size(), 1u);
    EXPECT_EQ(polar[0]->data[0], 0);
}

TEST_F(ControlCycle, ResetIsCountedButNotAwaited)
{
    run_for(200);
    uint32_t tx = station.link.requests_sent;
    station.requests.reset = 1;
    // Ticks one at a time and stops on the tick that sends the reset, since the checks below must
    // see the state before a further request goes out. The limit of 100 ends the loop if none is
    // sent.
    for (int i = 0; i < 100 && (sends.empty() || sends.back().command != RCU2_CMD_RESET); i++)
        tick();
    ASSERT_EQ(sends.back().command, RCU2_CMD_RESET);
    EXPECT_EQ(station.link.requests_sent, tx + 1);
    EXPECT_FALSE(control_awaiting_response());
    run_for(1000);
    EXPECT_EQ(station.link.timeouts, 0u);
    // The reset is in requests_sent but has no answer, hence the - 1; a request in flight at the
    // end is added on the other side.
    EXPECT_EQ(station.link.responses_received + (control_awaiting_response() ? 1 : 0), station.link.requests_sent - 1)
        << "every request but the reset is answered and collected";
    EXPECT_EQ(station.requests.reset, 0);
    std::vector<int> cmds = wire_commands();
    int resets = 0;
    for (int c : cmds)
        resets += c == RCU2_CMD_RESET;
    EXPECT_EQ(resets, 1);
}

TEST_F(ControlCycle, AnsweredResetBlocksTheLinkUntilTheWatchdog)
{
    answer_reset = true;
    run_for(200);
    station.requests.reset = 1;
    run_for(300);
    size_t after = sends.size();
    ASSERT_EQ(sends.back().command, RCU2_CMD_RESET);
    // 3000 ms keeps clear of the watchdog's 5000, so no restart can free the codec during the
    // check.
    run_for(3000);
    EXPECT_EQ(sends.size(), after) << "the uncollected answer keeps the codec busy";
}

TEST_F(ControlCycle, StatusBlockSetsStatusValidAndRefreshesTheListAtMostEvery300ms)
{
    EXPECT_EQ(station.link.status_valid, 0);
    run_for(2000);
    EXPECT_EQ(station.link.status_valid, 1);
    int statuses = (int)sends_of(RCU2_CMD_STATUS).size();
    // The last status request may not have been answered yet when the run stops, so one fewer is
    // allowed.
    EXPECT_GE(fk.refreshes, statuses - 1);
    // Statuses come about every 540 ms: each one invalidates the list.
    EXPECT_GE(fk.list_invalidations, statuses - 1);
    EXPECT_LE(fk.list_invalidations, statuses);

    answering = false;
    uint32_t last_status = sends_of(RCU2_CMD_STATUS).back()->tick;
    // Collected 30 ms after it was sent: valid until 5000 ms after that.
    while (now - last_status < 5030)
        tick();
    EXPECT_EQ(station.link.status_valid, 1);
    tick();
    EXPECT_EQ(station.link.status_valid, 0);
}

TEST_F(ControlCycle, IoResponsesGoToTheIoDialogOnlyWhileItExists)
{
    run_for(100);
    fk.io_open = 1;
    fk.io_pending = 1;
    fk.io_command = RCU2_CMD_IO_STATUS;
    run_for(100);
    EXPECT_EQ(fk.io_responses, 1);
    EXPECT_EQ(sends_of(RCU2_CMD_IO_STATUS).size(), 1u);

    // The pending request stays set on purpose: the dialog's absence alone has to keep it off the
    // wire.
    fk.io_open = 0;
    fk.io_pending = 1;
    run_for(300);
    EXPECT_EQ(sends_of(RCU2_CMD_IO_STATUS).size(), 1u) << "no I/O request without the dialog";
    EXPECT_EQ(fk.io_responses, 1);
}

TEST_F(ControlCycle, SpacingMeansMoreThan100ms)
{
    run_for(100);
    // With no transaction open, the position goes out on the very next tick, which fixes the
    // moment the spacing is measured from.
    while (control_awaiting_response())
        tick();
    station.manual.azimuth_deg = 10;
    station.manual.changed = 1;
    tick();
    ASSERT_EQ(sends.back().command, RCU2_CMD_POSITION);
    uint32_t sent = now;
    while (control_awaiting_response())
        tick();
    station.requests.polarisation = 1;
    // Jumps to exactly 100 ms after the position request, a point the stepping above need not have
    // stopped at. Another request may go out in this tick, so the loop below collects its answer
    // before the polarisation gets its turn.
    tick_at(sent + 100);
    EXPECT_NE(sends.back().command, RCU2_CMD_POLARISATION) << "exactly 100 ms is not yet enough";
    EXPECT_EQ(station.requests.polarisation, 1);
    while (control_awaiting_response())
        tick();
    tick();
    EXPECT_EQ(sends.back().command, RCU2_CMD_POLARISATION);
}

TEST_F(ControlCycle, ListIsRefreshedAtMostEvery300msWhileStatusBlocksArrive)
{
    answer_all_with_status = true;
    run_for(3000);
    EXPECT_GE(station.link.responses_received, 60u) << "a status block every transaction";
    EXPECT_GE(fk.refreshes, 60) << "every status block asks for a label refresh";
    // With blocks arriving all the time only the 300 ms limit holds the list back: 3000 ms allow
    // at most ten refreshes, and fewer since each has to wait for the next block.
    EXPECT_GE(fk.list_invalidations, 8);
    EXPECT_LE(fk.list_invalidations, 10);
}

TEST_F(ControlCycle, AnIoRequestAsTheFirstOfTheRunGoesToTheRcu2)
{
    // The reset takes the writer's place in the codec too, so capture_byte is set again before
    // anything is sent.
    kom8b_reset_all();  // the frame buffer as at program start
    kom8b_set_writer(capture_byte);
    control_init(now);
    fk.io_open = 1;
    fk.io_pending = 1;
    fk.io_command = RCU2_CMD_IO_STATUS;
    run_for(100);
    ASSERT_GE(fk.wire.size(), (size_t)FRAME);
    EXPECT_EQ(fk.wire[2], RCU2_CMD_IO_STATUS);
    // The fake io_request writes the command only, so the address has to be in the frame already
    // although no other request has gone before.
    EXPECT_EQ(fk.wire[1], KOM8B_RCU2_ADDRESS);
    EXPECT_EQ(fk.io_responses, 1);
}

TEST_F(ControlCycle, IoResponseIsDroppedWhenTheIoDialogClosedMeanwhile)
{
    run_for(100);
    fk.io_open = 1;
    fk.io_pending = 1;
    fk.io_command = RCU2_CMD_IO_STATUS;
    // Stops as soon as the I/O request is sent, so the dialog can be closed while the answer is
    // still on its way.
    for (int i = 0; i < 20 && sends_of(RCU2_CMD_IO_STATUS).empty(); i++)
        tick();
    ASSERT_EQ(sends_of(RCU2_CMD_IO_STATUS).size(), 1u);
    fk.io_open = 0;
    run_for(100);
    EXPECT_EQ(fk.io_responses, 0);
    EXPECT_EQ(station.link.timeouts, 0u) << "the answer is collected all the same";
}

TEST_F(ControlCycle, TrackingSilenceAgesTheNameThenEngagesSafeMode)
{
    settings.safe_timeout = 3;
    station.target.azimuth_tenths = 1800;
    station.target.elevation_tenths = 300;
    snprintf(station.tracking.satellite_name, sizeof station.tracking.satellite_name, "ISS");
    station.tracking.last_record_tick_ms = now;
    uint32_t start = now;
    // Exactly 2000 ms after the record the name must still be there; the next tick, at 2010 ms,
    // clears it and sends the empty text to the window.
    while (now - start < 2000)
        tick();
    EXPECT_STREQ(station.tracking.satellite_name, "ISS");
    tick();
    EXPECT_STREQ(station.tracking.satellite_name, "");
    ASSERT_FALSE(fk.texts.empty());
    EXPECT_EQ(fk.texts.back().first, CD_SATNAME);
    EXPECT_EQ(fk.texts.back().second, "");

    while (now - start < 3000)
        tick();
    EXPECT_EQ(station.operation.safe_mode, 0);
    // Drops the requests sent up to the 3 s limit, so the positions counted below belong to the
    // time after it.
    sends.clear();
    run_for(1000);
    EXPECT_EQ(station.operation.safe_mode, 1);
    std::vector<const sent_request *> pos = sends_of(RCU2_CMD_POSITION);
    ASSERT_GE(pos.size(), 5u) << "the zenith is commanded again whenever the spacing allows";
    // Safe mode keeps the last azimuth, 1800 tenths, and replaces the elevation of 300 by 900
    // tenths, which is 90 degrees.
    for (const sent_request *r : pos) {
        EXPECT_EQ(be16(r->data), 1800);
        EXPECT_EQ(be16(r->data + 2), 900);
    }

    std::string log = std::string(dir) + "/Zendro.log";
    EXPECT_EQ(file_text(log), "TRACK: 3 s bez zaznamu, antena do SAFE.\r\n");
    // Leaving automatic mode ends safe mode within one tick and logs it once.
    station.operation.automatic = 0;
    tick();
    EXPECT_EQ(station.operation.safe_mode, 0);
    EXPECT_EQ(file_text(log), "TRACK: 3 s bez zaznamu, antena do SAFE.\r\nTRACK: konec SAFE.\r\n");
    // A position already under way may still finish here. After the clear below, any further one
    // would mean that the parking goes on.
    run_for(200);
    sends.clear();
    run_for(1000);
    EXPECT_TRUE(sends_of(RCU2_CMD_POSITION).empty());
}

// A rotator client that once sent a position and then only polls, as network
// clients do between moves: once the tracking program's records have taken
// over, the program's silence engages safe mode whatever the client sends.
TEST_F(ControlCycle, APollingClientDoesNotHoldOffSafeModeForADeadTrackingProgram)
{
    const char *client = "127.0.0.1:40312";
    settings.safe_timeout = 2;
    station.operation.automatic = 1;
    ASSERT_EQ(tracking_steer(100, 30, client), 0);
    run_for(200);
    // A record of nothing but zeros is enough to take the steering over from the client, which
    // from_client shows.
    uint8_t record[RECORD_SIZE] = {};
    tracking_receive(TRACKING_SENDER_CLASS, TRACKING_KIND_TAG, sizeof record, record);
    ASSERT_EQ(station.tracking.from_client, 0);
    // Twelve rounds of 250 ms make 3000 ms, well past the 2 s limit, with a sign of life from the
    // client in each round. If those signs counted as records, the silence would never reach the
    // limit.
    for (int poll = 0; poll < 12; poll++) {
        run_for(250);
        tracking_steer_alive(client);
    }
    EXPECT_EQ(station.operation.safe_mode, 1);
}

// The pass report hears every status block the cycle decodes and the record's ageing.
TEST_F(ControlCycle, APassIsSampledAtEachStatusBlockAndEndsWhenTheRecordAges)
{
    passrep_reset();
    snprintf(station.tracking.satellite_name, sizeof station.tracking.satellite_name, "ISS");
    station.tracking.azimuth_deg = 10.0;
    station.tracking.elevation_deg = 30.0;
    station.tracking.last_record_tick_ms = now;
    passrep_record(now);
    // Stays below the 2000 ms after which the record ages, so the pass is still running and
    // passrep_last has no finished one to give.
    run_for(1900);
    pass_track *t = new pass_track();
    ASSERT_EQ(passrep_current(t), 1);
    EXPECT_GE(t->f.status_blocks, 3u);
    EXPECT_EQ(t->sample[0].ant_azim, 100);  // the fake RCU2's antenna
    // The satellite stands at azimuth 10 and elevation 30. The fake's status block gives azimuth
    // 10.0 and zeros for the elevation, so the error is 30 degrees in each sample.
    EXPECT_NEAR(t->f.mean_error, 30.0, 1e-6);
    delete t;
    pass_figures f;
    EXPECT_EQ(passrep_last(&f), 0);
    // Brings the silence to 2100 ms, past the ageing of the name, and that ends the pass.
    run_for(200);
    ASSERT_EQ(passrep_last(&f), 1);
    EXPECT_STREQ(f.satellite, "ISS");
    EXPECT_GE(f.status_blocks, 3u);
    passrep_reset();
}

TEST_F(ControlCycle, WhileParkedTheOperatorsCommandsStillGoOut)
{
    settings.safe_timeout = 1;
    station.target.azimuth_tenths = 900;
    station.tracking.last_record_tick_ms = now;
    run_for(1500);
    ASSERT_EQ(station.operation.safe_mode, 1);
    sends.clear();
    control_dialog_command(CD_RHCP);
    station.requests.setup = 1;
    run_for(1000);
    ASSERT_EQ(sends_of(RCU2_CMD_POLARISATION).size(), 1u);
    ASSERT_EQ(sends_of(RCU2_CMD_SETUP_RELOAD).size(), 1u);
    std::vector<const sent_request *> park = sends_of(RCU2_CMD_POSITION);
    ASSERT_GE(park.size(), 5u) << "the park goes on between the operator's commands";
    // Parking repeats the position request whenever it may, so the operator's command must get in
    // before the second of them and not wait for the parking to end.
    EXPECT_LT(sends_of(RCU2_CMD_POLARISATION)[0]->tick, park[1]->tick);
    EXPECT_EQ(be16(park.back()->data + 2), 900);
}

TEST_F(ControlCycle, EditsRefreshWritesTheAutomaticTargetIntoTheEditBoxes)
{
    station.target.edit_azimuth_deg = 123;
    station.target.edit_elevation_deg = -4;
    station.target.edits_refresh = 1;
    tick();
    EXPECT_EQ(station.target.edits_refresh, 0);
    std::vector<std::pair<int, std::string>> expected = {{CD_EDIT_AZIM, "123"}, {CD_EDIT_ELEV, "-4"}};
    std::vector<std::pair<int, std::string>> edits;
    // Other texts may have been written during the tick, so only the two edit boxes are compared.
    // Azimuth has to come before elevation.
    for (auto &t : fk.texts)
        if (t.first == CD_EDIT_AZIM || t.first == CD_EDIT_ELEV)
            edits.push_back(t);
    EXPECT_EQ(edits, expected);
}

TEST_F(ControlCycle, MinuteChangeWritesOneJournalRecordAndEachSecondOneSample)
{
    // SetUp started the cycle at 12:00:00. Starting it again at 12:00:59 puts the next second on a
    // minute change.
    control_reset();
    control_set_journal_writer(record_minute);
    struct tm t = local_time(12, 0, 59);
    clock_set_local(&t);
    control_init(now);
    station.tracking.reception = 2;
    tick();
    EXPECT_TRUE(fk.journal.empty());
    // The first tick after control_init takes a sample although the clock has not moved since. The
    // sample uses the reception value up: it is back at 0 afterwards and has to be set again for
    // the next second.
    EXPECT_EQ(station.history.reception_index, 1);
    EXPECT_EQ(station.history.reception[0], 2);
    EXPECT_EQ(station.tracking.reception, 0);
    station.tracking.reception = 1;
    run_for(500);  // same second: no sample
    EXPECT_EQ(station.history.reception_index, 1);

    t = local_time(12, 1, 0);
    clock_set_local(&t);
    tick();
    ASSERT_EQ(fk.journal.size(), 1u);
    EXPECT_EQ(fk.journal[0].tm_hour, 12);
    EXPECT_EQ(fk.journal[0].tm_min, 1);
    EXPECT_EQ(station.history.reception_index, 2);
    EXPECT_EQ(station.history.reception[1], 1);
    run_for(500);
    EXPECT_EQ(fk.journal.size(), 1u);

    // The minute stays at 1, so a comparison of minutes alone would miss this change.
    t = local_time(13, 1, 0);  // the hour alone changed
    clock_set_local(&t);
    tick();
    EXPECT_EQ(fk.journal.size(), 2u);
}

TEST_F(ControlCycle, ReceptionHistoryWrapsAfter1000Samples)
{
    for (int i = 0; i < 1001; i++) {
        // One second per turn, so each tick takes one sample: i = 999 is 12:16:39.
        struct tm t = local_time(12, (i / 60) % 60, i % 60);
        clock_set_local(&t);
        // The 2 marks the sample for the last slot, 999. The one after it, i = 1000, goes back to
        // slot 0 and leaves the index at 1.
        station.tracking.reception = (uint8_t)(i == 999 ? 2 : 1);
        tick();
    }
    EXPECT_EQ(station.history.reception_index, 1);
    EXPECT_EQ(station.history.reception[999], 2);
    EXPECT_EQ(station.history.reception[0], 1);
}

TEST_F(ControlCycle, InitialisationSetsTheDialogsStartingValues)
{
    load_limit("LIMIT = 0, 7\nLIMIT = 180, 7\n");
    // SetUp has already run control_init once. These values are changed by hand so that a second
    // run shows which of them it puts back and which it leaves alone.
    station.link.requests_sent = 5;
    station.link.timeouts = 3;
    station.link.restarts = 2;
    station.operation.automatic = 0;
    station.target.sent_azimuth_tenths = 450;
    control_init(now);
    EXPECT_EQ(station.manual.elevation_deg, 7);
    // The limit of 7 degrees is stored as 70 in the fields that hold tenths and as 7 in those that
    // hold whole degrees.
    EXPECT_EQ(station.target.elevation_tenths, 70);
    EXPECT_EQ(station.antenna.elevation_tenths, 70);
    EXPECT_EQ(station.antenna.wanted_elevation_tenths, 70);
    EXPECT_EQ(station.target.edit_elevation_deg, 7);
    EXPECT_EQ(station.operation.automatic, 1);
    EXPECT_EQ(station.requests.polarisation_rhcp, 1);
    // The value that comes before entry 0: the poll that follows initialisation asks for entry 0
    // first.
    EXPECT_EQ(station.history.poll_index, 255);
    EXPECT_EQ(station.link.timeouts, 0u);
    EXPECT_EQ(station.link.restarts, 0u);
    EXPECT_EQ(station.link.requests_sent, 5u) << "the request count lives as long as the program";
    EXPECT_EQ(station.target.sent_azimuth_tenths, 450);
}

}  // namespace
