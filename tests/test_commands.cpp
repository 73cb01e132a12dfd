// The controller command set: the bytes of every request, the status block
// decoded at its byte offsets with the accumulated counters, history blocks,
// and the dispatch of the other answers. Responses arrive through the codec as
// the RCU2 would send them.
#include "link/commands.h"

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <vector>

#include "base/station.h"
#include "link/kom8b.h"
#include "link/rcu2_blocks.h"
#include "tests/kom8b_frames.h"

// Fixture for tests that run against the global station and the global codec state. The usual path
// is to put bytes in block, let answer() frame them and feed them to the codec, let
// decode_response() write into station, and then compare station fields.
class CommandsTest : public testing::Test {
protected:
    // Payload that status() sends. It keeps its bytes between calls, so a test can change one
    // counter and send the rest of the block unchanged.
    uint8_t block[RCU2_STATUS_SIZE];

    // Also called directly inside the table-driven tests, so that every row starts with a cleared
    // station, a zeroed block and totals that take their first raw value as it is.
    void SetUp() override
    {
        station_reset();
        kom8b_reset_all();
        commands_reset();
        commands_init();
        memset(block, 0, sizeof block);
    }
    void TearDown() override
    {
        // The codec state is global and outlives the fixture object, so it is reset here as well
        // and does not carry over into a following test.
        kom8b_reset_all();
    }

    // The RCU2's answer through the codec, then the decoder.
    int answer(int is_long, uint8_t command, const uint8_t *data)
    {
        // Drops whatever an earlier answer left in the codec, so that the first byte fed below is
        // taken as the start of a frame.
        kom8b_reset();
        // The two frame kinds differ in their closing byte: KOM8B_LEND for a long frame,
        // KOM8B_SYNC2 for a short one.
        for (uint8_t b : kom8b_test_frame(is_long, KOM8B_CONSOLE_ADDRESS, command, data, 0,
                                          is_long ? KOM8B_LEND : KOM8B_SYNC2))
            kom8b_feed(b);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns int. Decoding therefore still runs after a failure here.
        EXPECT_TRUE(kom8b_response_ready());
        // The tests below rely on three results: 1 for a decoded status block, DECODED_IO for the
        // I/O answers, and 0 for history answers as well as for answers that are ignored.
        return decode_response();
    }
    int answer_long(uint8_t command, const uint8_t *data) { return answer(1, command, data); }
    int answer_short(uint8_t command, const uint8_t data[8]) { return answer(0, command, data); }
    int status(void) { return answer_long(RCU2_CMD_STATUS + RCU2_ANSWER, block); }
    // Stores the high byte first, the order of the two-byte values in the status block: 1000 is
    // 0x03E8 and becomes 0x03, 0xE8.
    void put16(int offset, uint16_t v)
    {
        block[offset] = (uint8_t)(v >> 8);
        block[offset + 1] = (uint8_t)v;
    }
};

// Requests: address 1, the command and all eight data bytes.
TEST_F(CommandsTest, RequestsWriteTheirCommandAndDataBytes)
{
    struct {
        const char *name;
        std::function<void()> call;
        // History commands come in four groups of 16 that start 20 apart, so block n has command
        // 25 + 20 * (n / 16) + n % 16. For n = 37 that is 25 + 40 + 5 = 70, and for n = 63 it is
        // 25 + 60 + 15 = 100. Block 64 wraps to block 0.
        uint8_t command;
        // Positions are big-endian signed tenths of a degree, azimuth before elevation: 1800 is
        // 0x0708, 450 is 0x01C2, -5 is 0xFFFB and -32768 is 0x8000.
        std::vector<uint8_t> data;
    } cases[] = {
        {"position 180.0/45.0", [] { request_position(1800, 450); }, 4, {7, 8, 1, 0xC2, 0, 0, 0, 0}},
        {"position negative", [] { request_position(-5, -32768); }, 4, {0xFF, 0xFB, 0x80, 0, 0, 0, 0, 0}},
        {"polarisation LHCP", [] { request_polarisation(0); }, 5, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"polarisation RHCP", [] { request_polarisation(1); }, 5, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"reset", [] { request_reset(); }, 8,
         std::vector<uint8_t>(rcu2_reset_guard, rcu2_reset_guard + 8)},
        {"setup reload", [] { request_setup_reload(); }, 9, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"status", [] { request_status(); }, 105, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"history first", [] { request_history(0); }, 25, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"history end of group 0", [] { request_history(15); }, 40, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"history group 1", [] { request_history(16); }, 45, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"history group 2", [] { request_history(37); }, 70, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"history last", [] { request_history(63); }, 100, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"history past the table wraps", [] { request_history(64); }, 25, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Most expected data bytes are 0, so the frame is filled with 0xEE first. A request that
        // leaves a byte unwritten then fails instead of passing on an old zero.
        memset(&kom8b_frame, 0xEE, sizeof kom8b_frame);
        // There is no reset between the rows, so this also checks that the previous request left
        // the codec idle.
        ASSERT_EQ(kom8b_idle(), 1);
        c.call();
        EXPECT_EQ(kom8b_frame.address, KOM8B_RCU2_ADDRESS);
        EXPECT_EQ(kom8b_frame.command, c.command);
        EXPECT_EQ(std::vector<uint8_t>(kom8b_frame.data, kom8b_frame.data + 8), c.data);
    }
}

TEST_F(CommandsTest, ResetGuardIsNotATrivialPattern)
{
    // Counts the bytes that do not occur earlier in the guard. memchr looks at just the i bytes
    // before position i; for i = 0 it searches nothing and returns null, so the first byte counts
    // as distinct.
    int distinct = 0;
    for (int i = 0; i < 8; i++)
        distinct += memchr(rcu2_reset_guard, rcu2_reset_guard[i], i) == nullptr;
    EXPECT_GE(distinct, 4) << "a guard of zeros or a repeated byte is too easy to send by accident";
}

// Plain values at their byte offsets, written here by hand so that a wrong row
// of the layout table shows up.
TEST_F(CommandsTest, StatusBlockFieldsAtTheirOffsets)
{
    struct {
        const char *name;
        int offset;
        // The byte or bytes as they stand in the block, high byte first for a pair.
        int b0, b1;  // b1 < 0: a one-byte value
        // Reads station when it is called, after decoding. The int64_t result holds signed and
        // unsigned fields alike, so one comparison serves both.
        std::function<int64_t()> value;
        // The same kind of byte pair can be signed or unsigned depending on the field: 0xFF, 0x38
        // gives -200 for ADC_AZIM, while 0xFF, 0xFF gives 65535 for SND_FRAM_H. The two fields at
        // offset 21 are single bits that keep their place value, so a byte of 3 gives 2 for
        // RTX_PTT and 1 for RTX_PTT_IN.
        int64_t expected;
    } cases[] = {
        {"AZIM", 0, 0x07, 0x08, [] { return station.antenna.azimuth_tenths; }, 1800},
        {"ADC_AZIM", 2, 0xFF, 0x38, [] { return station.antenna.azimuth_adc; }, -200},
        {"ELEV", 4, 0x01, 0xC2, [] { return station.antenna.elevation_tenths; }, 450},
        {"ADC_ELEV", 6, 0x0F, 0xFF, [] { return station.antenna.elevation_adc; }, 4095},
        {"ZAD_AZIM none", 8, 0x83, 0x00, [] { return station.antenna.wanted_azimuth_tenths; }, NO_WANTED_POSITION},
        {"ZAD_ELEV", 10, 0x00, 0x64, [] { return station.antenna.wanted_elevation_tenths; }, 100},
        {"STAV_AZIM", 12, 0x03, -1, [] { return station.antenna.azimuth_state; }, 3},
        {"TIMER_AZ", 13, 0xFE, -1, [] { return station.antenna.azimuth_timer; }, 254},
        {"STAV_ELEV", 14, 0x04, -1, [] { return station.antenna.elevation_state; }, 4},
        {"TIMER_EL", 15, 0x05, -1, [] { return station.antenna.elevation_timer; }, 5},
        {"RTX_STAV", 16, 0x06, -1, [] { return station.transceiver.switch_state; }, 6},
        {"RTX_TIMER", 17, 0x07, -1, [] { return station.transceiver.switch_timer; }, 7},
        {"RTX_HI", 18, 0x01, -1, [] { return station.transceiver.upper_switch; }, 1},
        {"RTX_LO", 19, 0x09, -1, [] { return station.transceiver.lower_switch; }, 9},
        {"RTX_PA", 20, 0x0A, -1, [] { return station.transceiver.power_amplifier; }, 10},
        {"RTX_PTT from 3", 21, 0x03, -1, [] { return station.transceiver.ptt_output; }, 2},
        {"RTX_PTT_IN from 3", 21, 0x03, -1, [] { return station.transceiver.ptt_input; }, 1},
        {"RTX_PTT from 0xFD", 21, 0xFD, -1, [] { return station.transceiver.ptt_output; }, 0},
        {"RTX_PTT_IN from 0xFE", 21, 0xFE, -1, [] { return station.transceiver.ptt_input; }, 0},
        {"POLAR", 22, 0x01, -1, [] { return station.transceiver.polarisation_rhcp; }, 1},
        {"RCU_STAV", 23, 0x17, -1, [] { return station.rcu2.algorithm_state; }, 23},
        {"NAP_CPU", 24, 0x0C, 0xE4, [] { return station.sensors.cpu_voltage_mv; }, 3300},
        {"TEP_CPU negative", 26, 0xFF, 0xFF, [] { return station.sensors.cpu_temperature_tenths_c; }, -1},
        {"TEPLOTA", 28, 0xFF, 0x9C, [] { return station.sensors.temperature_tenths_c; }, -100},
        {"WIND", 30, 0x00, 0x7B, [] { return station.sensors.wind_tenths_mps; }, 123},
        {"WINDDIR", 32, 0x01, 0x67, [] { return station.sensors.wind_direction_deg; }, 359},
        {"CURR_PSV not measured", 34, 0x7F, 0xFF, [] { return station.transceiver.vswr_x100; }, 32767},
        {"HUM_FYZ", 36, 0x01, 0x02, [] { return station.sensors.humidity_raw; }, 258},
        {"TINT_FYZ", 38, 0x01, 0x03, [] { return station.sensors.indoor_temperature_raw; }, 259},
        {"NAP_FYZ", 40, 0x01, 0x04, [] { return station.sensors.cpu_voltage_raw; }, 260},
        {"TCPU_FYZ", 42, 0x01, 0x05, [] { return station.sensors.cpu_temperature_raw; }, 261},
        {"TEMP_FYZ", 44, 0x01, 0x06, [] { return station.sensors.temperature_raw; }, 262},
        {"WIND_FYZ", 46, 0x01, 0x07, [] { return station.sensors.wind_raw; }, 263},
        {"WDIR_FYZ", 48, 0x01, 0x08, [] { return station.sensors.wind_direction_raw; }, 264},
        {"PSV_FYZ", 50, 0x0F, 0xFF, [] { return station.transceiver.vswr_raw; }, 4095},
        {"OUT_AZP", 56, 0x01, -1, [] { return station.antenna.output_az_plus; }, 1},
        {"OUT_AZM", 57, 0x02, -1, [] { return station.antenna.output_az_minus; }, 2},
        {"OUT_ELP", 58, 0x03, -1, [] { return station.antenna.output_el_plus; }, 3},
        {"OUT_ELM", 59, 0x04, -1, [] { return station.antenna.output_el_minus; }, 4},
        {"TX_TIME_M", 70, 0x3B, -1, [] { return station.transceiver.transmit_minutes; }, 59},
        {"TX_TIME_S", 71, 0x1E, -1, [] { return station.transceiver.transmit_seconds; }, 30},
        {"REC_FRAM_H", 72, 0x00, 0x0C, [] { return station.rcu2.frames_received_high; }, 12},
        {"REC_FRAM_L", 74, 0x27, 0x0F, [] { return station.rcu2.frames_received_low; }, 9999},
        {"SND_FRAM_H", 76, 0xFF, 0xFF, [] { return station.rcu2.frames_sent_high; }, 65535},
        {"SND_FRAM_L", 78, 0x00, 0x01, [] { return station.rcu2.frames_sent_low; }, 1},
        {"ERR_FRAM_H", 80, 0x00, 0x02, [] { return station.rcu2.frame_errors_high; }, 2},
        {"ERR_FRAM_L", 82, 0x00, 0x03, [] { return station.rcu2.frame_errors_low; }, 3},
        {"ERR_01", 84, 0x00, 0x11, [] { return station.rcu2.timeout_errors; }, 17},
        {"ERR_02", 86, 0x00, 0x12, [] { return station.rcu2.sync1_errors; }, 18},
        {"ERR_03", 88, 0x00, 0x13, [] { return station.rcu2.address_errors; }, 19},
        {"ERR_04", 90, 0x00, 0x14, [] { return station.rcu2.checksum_errors; }, 20},
        {"ERR_05", 92, 0x80, 0x15, [] { return station.rcu2.sync2_errors; }, 32789},
        {"MAXCYC5_STAV", 95, 0x21, -1, [] { return station.rcu2.longest_loop_state; }, 33},
        {"ALG_CPS", 104, 0x64, -1, [] { return station.rcu2.algorithm_cps; }, 100},
        {"ALG_TOTAL_T", 105, 0x02, -1, [] { return station.rcu2.algorithm_cycles_top; }, 2},
        {"ALG_TOTAL_M", 106, 0x04, 0xD2, [] { return station.rcu2.algorithm_cycles_middle; }, 1234},
        {"ALG_TOTAL_L", 108, 0x16, 0x2E, [] { return station.rcu2.algorithm_cycles_low; }, 5678},
        {"RCU_CPS", 110, 0xEA, 0x60, [] { return station.rcu2.loop_cps; }, 60000},
        {"MAXCYC5", 112, 0x12, 0x34, [] { return station.rcu2.longest_loop_48th_us; }, 0x1234},
        {"MINCYC5", 114, 0x00, 0x30, [] { return station.rcu2.shortest_loop_48th_us; }, 48},
        {"PSV_MAX not yet", 116, 0x03, 0xE8, [] { return station.transceiver.vswr_max_x100; }, 1000},
        {"HUMIDITY", 118, 0x00, 0x37, [] { return station.sensors.humidity_percent; }, 55},
        {"UPTIME_D", 120, 0x01, 0x6D, [] { return station.rcu2.uptime_days; }, 365},
        {"UPTIME_H", 122, 0x17, -1, [] { return station.rcu2.uptime_hours; }, 23},
        {"UPTIME_M", 123, 0x3B, -1, [] { return station.rcu2.uptime_minutes; }, 59},
        {"UPTIME_DS", 124, 0x02, 0x57, [] { return station.rcu2.uptime_tenths_s; }, 599},
        {"TEPL_INT", 126, 0x80, 0x00, [] { return station.sensors.indoor_temperature_tenths_c; }, -32768},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the fill below, because SetUp() zeroes block. It also clears station,
        // so a value from the previous row cannot satisfy this one.
        SetUp();
        memset(block, 0xA5, sizeof block);  // neighbours that must not leak in
        block[c.offset] = (uint8_t)c.b0;
        // For a one-byte value the next byte stays 0xA5. If STAV_AZIM were read as two bytes, the
        // result would be 0x03A5 and not 3.
        if (c.b1 >= 0)
            block[c.offset + 1] = (uint8_t)c.b1;
        ASSERT_EQ(status(), 1);
        EXPECT_EQ(c.value(), c.expected);
    }
}

// The first raw value becomes the total, and every later block adds the difference from the
// previous raw value, taken modulo the counter's width. Raw values 250, 3, 3, 255 of a one-byte
// counter add 9, 0 and 252 to the first 250, which gives 259, 259 and 511.
TEST_F(CommandsTest, CountersAccumulateAcrossWraps)
{
    struct {
        const char *name;
        int offset;
        // Nonzero for a two-byte counter, which wraps at 65536; zero for a one-byte counter, which
        // wraps at 256.
        int wide;
        std::function<int64_t()> total;
        std::vector<uint16_t> raws;
        // One total for each entry in raws. The first raw value of a wide counter is taken as
        // signed, so 40000 starts at 40000 - 65536 = -25536. The step from 40010 to 5 is then
        // 25531 modulo 65536, which brings the total from -25526 to 5.
        std::vector<int64_t> totals;
    } cases[] = {
        {"SW_AZP wraps at 256", 60, 0, [] { return station.antenna.starts_az_plus; }, {250, 3, 3, 255}, {250, 259, 259, 511}},
        {"SW_ELM", 63, 0, [] { return station.antenna.starts_el_minus; }, {0, 255, 0}, {0, 255, 256}},
        {"TOTAL_TX first raw above 32767", 64, 1, [] { return station.transceiver.packets_sent; },
         {40000, 40010, 5}, {-25536, -25526, -25526 + 25531}},
        {"TX_ERROR", 66, 1, [] { return station.transceiver.ptt_timeouts; }, {65535, 1}, {-1, 1}},
        {"TX_TIME_H", 68, 1, [] { return station.transceiver.transmit_hours; }, {1000, 1001, 1001}, {1000, 1001, 1001}},
        {"ACNT_0", 96, 0, [] { return station.sensors.analog_counts_0; }, {200, 100}, {200, 356}},
        {"ACNT_7", 103, 0, [] { return station.sensors.analog_counts_7; }, {7, 6}, {7, 262}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Once per counter and not once per block: the total and the previous raw value have to
        // survive from one block to the next.
        SetUp();
        for (size_t i = 0; i < c.raws.size(); i++) {
            if (c.wide)
                put16(c.offset, c.raws[i]);
            else
                block[c.offset] = (uint8_t)c.raws[i];
            ASSERT_EQ(status(), 1);
            EXPECT_EQ(c.total(), c.totals[i]) << "block " << i;
        }
    }
}

TEST_F(CommandsTest, FirstBlockFlagsAreIndependentAndClearedAfterTheBlock)
{
    // Each group of counters has its own flag saying that the next block supplies a starting value
    // and not a difference.
    EXPECT_EQ(station.antenna.starts_unset, 1);
    EXPECT_EQ(station.transceiver.counts_unset, 1);
    EXPECT_EQ(station.sensors.analog_counts_unset, 1);
    block[60] = 10;
    put16(64, 100);
    block[96] = 20;
    ASSERT_EQ(status(), 1);
    EXPECT_EQ(station.antenna.starts_unset, 0);
    EXPECT_EQ(station.transceiver.counts_unset, 0);
    EXPECT_EQ(station.sensors.analog_counts_unset, 0);

    // Only the switch group starts over; the others keep accumulating.
    station.antenna.starts_unset = 1;
    // The raw value falls from 10 to 5. With the flag set the total restarts at 5; without it the
    // drop would count as a wrap and add 251, giving 261.
    block[60] = 5;
    put16(64, 110);
    block[96] = 25;
    ASSERT_EQ(status(), 1);
    EXPECT_EQ(station.antenna.starts_az_plus, 5u);
    // Still accumulating: 100 from the first block plus a difference of 10. The analog count
    // likewise goes from 20 to 25.
    EXPECT_EQ(station.transceiver.packets_sent, 110);
    EXPECT_EQ(station.sensors.analog_counts_0, 25u);

    // A new initialisation starts every total from the next raw value.
    commands_init();
    // All three raw values are lower than before, so a group that failed to restart would show a
    // wrap: 257 starts, 65538 packets and 259 analog counts in place of 1, 2 and 3.
    block[60] = 1;
    put16(64, 2);
    block[96] = 3;
    ASSERT_EQ(status(), 1);
    EXPECT_EQ(station.antenna.starts_az_plus, 1u);
    EXPECT_EQ(station.transceiver.packets_sent, 2);
    EXPECT_EQ(station.sensors.analog_counts_0, 3u);
}

TEST_F(CommandsTest, ShortStatusFrameAndForeignAnswersChangeNothing)
{
    // Fills the station with decoded values first, so that an answer which wrongly clears fields
    // is noticed as well as one which writes them.
    memset(block, 0x42, sizeof block);
    ASSERT_EQ(status(), 1);
    static station_state before;
    // Copied with memcpy because the check below is memcmp over the whole structure. Plain
    // assignment need not preserve padding bytes, and a difference there would look like a change.
    memcpy(&before, &station, sizeof station);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Apart from the short status frame and the answers that carry no station data, these probe
    // the edges of history dispatch: 25 lacks RCU2_ANSWER, 24 and 101 lie just outside the first
    // and last group, and 41 falls in the gap between 40 and 45.
    const uint8_t codes[] = {RCU2_CMD_STATUS + RCU2_ANSWER, RCU2_CMD_POSITION + RCU2_ANSWER,
                             RCU2_CMD_POLARISATION + RCU2_ANSWER, RCU2_CMD_SETUP_RELOAD + RCU2_ANSWER,
                             25, 24 + RCU2_ANSWER, 41 + RCU2_ANSWER, 101 + RCU2_ANSWER, 0, 255};
    for (uint8_t code : codes) {
        SCOPED_TRACE((int)code);
        EXPECT_EQ(answer_short(code, data), 0);
        EXPECT_EQ(memcmp(&before, &station, sizeof station), 0);
    }
}

TEST_F(CommandsTest, HistoryAnswersFillTheirThreeHours)
{
    // The three values are big-endian in bytes 1 to 6: 0x0064 is 100, 0xFF9C is -100, and 0x8000
    // is stored as HIST_NOT_AVAILABLE. Bytes 0 and 7 are filled with 0xAA and 0xBB to show that
    // they do not reach the values.
    const uint8_t data[8] = {0xAA, 0x00, 0x64, 0xFF, 0x9C, 0x80, 0x00, 0xBB};
    EXPECT_EQ(answer_short(153, data), 0);
    EXPECT_EQ(station.history.temperature_min_tenths_c[0], 100);
    EXPECT_EQ(station.history.temperature_min_tenths_c[1], -100);
    EXPECT_EQ(station.history.temperature_min_tenths_c[2], HIST_NOT_AVAILABLE);
    // Hours that no answer has covered must keep HIST_NOT_RECEIVED, which is distinct from an hour
    // the controller reported as not available.
    for (int k = 3; k < HISTORY_HOURS; k++)
        ASSERT_EQ(station.history.temperature_min_tenths_c[k], HIST_NOT_RECEIVED) << k;

    struct {
        uint8_t command;
        int32_t *values;
        // Index of the first of the three hours: 3 * (command - first command of the group).
        // Command 52 is in the group that starts at 45, so it fills hours 21 to 23.
        int first;
    } cases[] = {
        {40, station.history.temperature_min_tenths_c, 45},  {45, station.history.temperature_max_tenths_c, 0},
        {52, station.history.temperature_max_tenths_c, 21},  {65, station.history.wind_min_tenths_mps, 0},
        {80, station.history.wind_min_tenths_mps, 45}, {85, station.history.wind_max_tenths_mps, 0},
        {100, station.history.wind_max_tenths_mps, 45},
    };
    // Station is not reset between rows. The rows are chosen so that no two answers fill adjacent
    // hours of the same array, which keeps the neighbour checks below valid.
    for (auto &c : cases) {
        SCOPED_TRACE((int)c.command);
        const uint8_t v[8] = {0, 0x01, 0x02, 0x7F, 0xFF, 0x00, 0x00, 0};
        EXPECT_EQ(answer_short((uint8_t)(c.command + RCU2_ANSWER), v), 0);
        EXPECT_EQ(c.values[c.first], 0x0102);
        EXPECT_EQ(c.values[c.first + 1], 32767);
        EXPECT_EQ(c.values[c.first + 2], 0);
        // The hour before the block has to be untouched. Blocks that start at hour 0 have none,
        // and the check would index before the array.
        if (c.first > 0) {
            EXPECT_EQ(c.values[c.first - 1], HIST_NOT_RECEIVED);
        }
        // The same for the hour after the block, skipped where the block ends the table.
        if (c.first + 3 < HISTORY_HOURS) {
            EXPECT_EQ(c.values[c.first + 3], HIST_NOT_RECEIVED);
        }
    }
}

TEST_F(CommandsTest, IoAnswersAreReportedAndLeaveTheStationAlone)
{
    const uint8_t data[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t codes[] = {234, 235, 238, 239};
    static station_state before;
    memcpy(&before, &station, sizeof station);
    for (uint8_t code : codes) {
        // These codes must give DECODED_IO in either frame length, so the caller can tell them
        // from ignored answers, which return 0.
        EXPECT_EQ(answer_short(code, data), DECODED_IO) << (int)code;
        EXPECT_EQ(answer_long(code, block), DECODED_IO) << (int)code;
    }
    EXPECT_EQ(memcmp(&before, &station, sizeof station), 0);
}

// The simulator writes blocks with the same table: whatever it encodes, the
// console decodes to the same values.
TEST_F(CommandsTest, EncodedStatusBlockDecodesToTheSameValues)
{
    station_state source;
    memset(&source, 0, sizeof source);
    for (size_t i = 0; i < rcu2_status_field_count; i++) {
        const rcu2_field *f = &rcu2_status_fields[i];
        // The step of 37 gives the rows different values before masking, so two fields swapped in
        // the table are likely to show.
        int32_t v = (int32_t)(i * 37 + 11);
        // Each value has to fit its encoding or it could not survive the round trip. Signed fields
        // get a negative value to exercise sign extension; one-byte fields are cut to their mask,
        // so 270 under a mask of 0xFF becomes 14.
        if (f->encoding == RCU2_BE_S16)
            v = -v;
        else if (f->encoding == RCU2_U8)
            v &= f->mask;
        field_write_in(&source, f->field, 0, v);
    }
    rcu2_encode_status(&source, block);
    // SetUp() has just left the totals unset, so the counters take the encoded raw values directly
    // and can be compared like plain fields.
    ASSERT_EQ(status(), 1);
    for (size_t i = 0; i < rcu2_status_field_count; i++) {
        const rcu2_field *f = &rcu2_status_fields[i];
        // field_read() takes the value from the live station, field_read_in() from the source that
        // was encoded.
        EXPECT_EQ(field_read(f->field, 0), field_read_in(&source, f->field, 0)) << f->name;
    }
}

TEST_F(CommandsTest, LayoutCoversTheBlockWithoutOverlaps)
{
    // For each byte of the block, the bits that some row has already claimed.
    uint8_t used[RCU2_STATUS_SIZE] = {0};
    for (size_t i = 0; i < rcu2_status_field_count; i++) {
        const rcu2_field *f = &rcu2_status_fields[i];
        int width = f->encoding == RCU2_U8 ? 1 : 2;
        // Has to stop the test on failure, since the loop below uses offset + b as an index into
        // used.
        ASSERT_LE(f->offset + width, RCU2_STATUS_SIZE) << f->name;
        if (i > 0) {
            // Equal offsets are allowed because rows may share a byte, as RTX_PTT and RTX_PTT_IN
            // do at offset 21.
            EXPECT_LE(rcu2_status_fields[i - 1].offset, f->offset) << "decode order is offset order";
        }
        for (int b = 0; b < width; b++) {
            // Overlap is judged by bits and not by whole bytes, so two flags in one byte pass as
            // long as their masks are disjoint.
            EXPECT_EQ(used[f->offset + b] & f->mask, 0) << f->name;
            used[f->offset + b] |= f->mask;
        }
    }
    std::vector<int> unused;
    for (int b = 0; b < RCU2_STATUS_SIZE; b++)
        if (!used[b])
            unused.push_back(b);
    // The exact list of bytes that no row claims. Adding a row for one of them, or dropping a row,
    // means changing this list too.
    EXPECT_EQ(unused, (std::vector<int>{52, 53, 54, 55, 94}));
}

// The I/O status block: analog values big-endian at their offset + 2n, masks
// little-endian; a row or offset that would reach outside the block reads 0
// and writes nothing.
TEST(IoStatusBlockTest, ValuesAndMasksAtTheirBytesAndNothingOutside)
{
    // Eight spare bytes on either side of the block, so that a write just outside it lands in
    // memory the test owns and can inspect.
    uint8_t guard[RCU2_STATUS_SIZE + 16];
    memset(guard, 0xEE, sizeof guard);
    uint8_t *block = guard + 8;
    memset(block, 0, RCU2_STATUS_SIZE);

    rcu2_io_put_analog(block, RCU2_IO_AI_IN_USE, 3, 0x1234);
    EXPECT_EQ(block[RCU2_IO_AI_IN_USE + 6], 0x12);
    EXPECT_EQ(block[RCU2_IO_AI_IN_USE + 7], 0x34);
    EXPECT_EQ(rcu2_io_analog(block, RCU2_IO_AI_IN_USE, 3), 0x1234);

    // Low byte first, unlike the analog values: 0x0102 is stored as 0x02, 0x01. Its set bits are 1
    // and 8, one in each byte, so the row loop below also catches swapped bytes.
    rcu2_io_put_mask(block, RCU2_IO_BO_FLAGS, 0x0102);
    EXPECT_EQ(block[RCU2_IO_BO_FLAGS], 0x02);
    EXPECT_EQ(block[RCU2_IO_BO_FLAGS + 1], 0x01);
    for (int row = 0; row < 16; row++)
        EXPECT_EQ(rcu2_io_bit(block, RCU2_IO_BO_FLAGS, row), row == 1 || row == 8) << row;

    struct {
        const char *name;
        // A value takes two bytes at offset + 2 * row, and both must lie inside the block. In the
        // last case the first byte is still inside and the second is not, which must be refused as
        // a whole.
        int offset, row;
    } outside[] = {
        {"negative row", RCU2_IO_AI_PHYSICAL, -1},
        {"row past the end", RCU2_IO_AI_PHYSICAL, RCU2_STATUS_SIZE / 2},
        {"negative offset", -2, 0},
        {"last byte only", RCU2_STATUS_SIZE - 1, 0},
    };
    // With every byte at 0xAA, a read that wrongly goes through returns something other than 0,
    // and a stray write of 0x5555 is visible.
    memset(block, 0xAA, RCU2_STATUS_SIZE);
    for (const auto &c : outside) {
        rcu2_io_put_analog(block, c.offset, c.row, 0x5555);
        // The mask writer takes no row, so the row is folded into the offset to aim at the same
        // bytes.
        rcu2_io_put_mask(block, c.offset + 2 * c.row, 0x5555);
        EXPECT_EQ(rcu2_io_analog(block, c.offset, c.row), 0) << c.name;
    }
    // A mask has 16 bits, so valid rows are 0 to 15; the rows just beyond either end read as 0.
    EXPECT_EQ(rcu2_io_bit(block, RCU2_IO_BI_FLAGS, 16), 0);
    EXPECT_EQ(rcu2_io_bit(block, RCU2_IO_BI_FLAGS, -1), 0);
    // Checks the whole buffer at once: the margins still hold 0xEE and the block still holds 0xAA,
    // so none of the refused writes left even a single byte behind.
    for (int i = 0; i < (int)sizeof guard; i++)
        EXPECT_EQ(guard[i], i < 8 || i >= 8 + RCU2_STATUS_SIZE ? 0xEE : 0xAA) << i;
}
