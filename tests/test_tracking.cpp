// The tracking record receiver: sender class, rate limit, kind check, the
// "no satellite" rule, the clamps, the automatic target raised to the elevation
// limit, the name cut, and messages that are short, unterminated or not numbers.
#include "tracking/tracking.h"
#include "tracking/tracking_socket.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/station.h"
#include "base/ui.h"
#include "config/elevation_limit.h"
#include "tests/elevation_limit_file.h"
#include "tests/scratch_folder.h"
#include "tracking/pass.h"

namespace {

// A record laid out by hand at the offsets the tracking program writes, so that
// the receiver's reading of the layout is checked against an independent writer.
struct RawRecord {
    // Starts as zeros, so a record given just a name and a position also carries colour 0,
    // distance as passed, and track points of 0. Tests that build a record with few setters depend
    // on this.
    uint8_t b[RECORD_SIZE] = {};

    // Copies the bits out through memcpy, since reading a double through an integer pointer is
    // undefined, then writes the lowest byte first. The layout is therefore little-endian on every
    // host: 1.0 has the bits 0x3FF0000000000000, so b[off + 7] becomes 0x3F, b[off + 6] becomes
    // 0xF0 and the rest stay 0.
    void put_f64(size_t off, double v)
    {
        uint64_t bits;
        memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; i++)
            b[off + i] = (uint8_t)(bits >> (8 * i));
    }
    void put_u32(size_t off, uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            b[off + i] = (uint8_t)(v >> (8 * i));
    }
    // Clears the 56-byte field first, so a shorter name ends in zeros and nothing of an earlier
    // name remains. A text of 56 characters or more fills the field and leaves no terminator. Like
    // the other setters it returns the record itself, so calls can be chained inside send().
    RawRecord &name(const char *s)
    {
        memset(b, 0, 56);
        memcpy(b, s, strlen(s) < 56 ? strlen(s) : 56);
        return *this;
    }
    // Writes the position in one go. The default distance of 1234.5 differs from OLD_DIST, which
    // lets a test tell a distance that was taken from one that was left alone.
    RawRecord &position(double az, double el, double dist = 1234.5)
    {
        put_f64(56, az);
        put_f64(64, el);
        put_f64(72, dist);
        return *this;
    }
    // A track point takes 16 bytes, azimuth before elevation, and i must lie in 0 to 49. Point 49
    // starts at 96 + 16 * 49 = 880 and ends at 896, exactly where the past track begins; a larger
    // i would write into that track.
    RawRecord &future(int i, double az, double el)
    {
        put_f64(96 + 16 * i, az);
        put_f64(96 + 16 * i + 8, el);
        return *this;
    }
    // Same rule as for the future track: point 49 starts at 896 + 784 = 1680 and ends at 1696,
    // where the colour begins. The colour's four bytes then close the record at 1700.
    RawRecord &past(int i, double az, double el)
    {
        put_f64(896 + 16 * i, az);
        put_f64(896 + 16 * i + 8, el);
        return *this;
    }
    RawRecord &color(uint32_t c)
    {
        put_u32(1696, c);
        return *this;
    }
};

// Holds its own copy of the text, because the pointer handed to the hook may show something else
// by the time a test compares it.
struct LabelCall {
    int id;
    std::string text;
};
// Shared by the hook and the tests. SetUp empties it, so a count of 1 after a single message means
// that message set one label.
std::vector<LabelCall> labels;

// A plain function writing to a global, since the hook is a bare function pointer and has no place
// for a test object.
void record_label(int id, const char *text)
{
    labels.push_back({id, text});
}

// Values the receiver must leave alone unless it sets a target.
const int16_t OLD_AZ = 1111, OLD_EL = 222, OLD_EDIT_AZ = 77, OLD_EDIT_EL = 8;
// These differ from the values the tests send, so an old value found afterwards shows that the
// receiver did not write the field.
const double OLD_SAT_AZ = 11.5, OLD_SAT_EL = 22.5, OLD_DIST = 99.0;
// Far enough from 0 that START - 1000, the age given to the last record in SetUp, does not wrap
// below zero.
const uint32_t START = 100000;

class TrackingTest : public testing::Test {
protected:
    // Filled with the template again on each SetUp call, because the table tests run SetUp several
    // times on one object and the previous folder's name must not be reused.
    char dir[64];
    uint32_t now = START;

    // Also called again by table tests (next_row), one fresh start per row.
    void SetUp() override
    {
        snprintf(dir, sizeof dir, "/tmp/zendro-tracking-XXXXXX");
        ASSERT_FALSE(scratch_open(dir).empty());
        now = START;
        // The resets come before the assignments below, which would otherwise be lost. Rate limit
        // and reception start afresh here too, so the rows of a table can all be sent at the same
        // tick START and still be taken.
        station_reset();
        elevation_limit_reset();
        settings.hysteresis = 20;
        station.operation.automatic = 1;
        station.operation.safe_mode = 1;
        station.target.azimuth_tenths = OLD_AZ;
        station.target.elevation_tenths = OLD_EL;
        station.target.edit_azimuth_deg = OLD_EDIT_AZ;
        station.target.edit_elevation_deg = OLD_EDIT_EL;
        station.tracking.azimuth_deg = OLD_SAT_AZ;
        station.tracking.elevation_deg = OLD_SAT_EL;
        station.tracking.distance = OLD_DIST;
        // One second before the present tick, so a test can tell a message that refreshed the time
        // (START) from one that did not (START - 1000).
        station.tracking.last_record_tick_ms = START - 1000;
        // Pins the clock. Time moves just when a test calls advance() or sets the tick itself,
        // which makes the millisecond limits below exact.
        clock_set_tick(now);
        labels.clear();
        // The hooks not needed stay null through the zero initialiser; set_text alone is recorded.
        ui_hooks hooks = {};
        hooks.set_text = record_label;
        ui_install(&hooks);
    }
    // Undoes what SetUp installed, so neither the mask, the label hook nor the pinned clock
    // reaches a later test. next_row calls it as well, so it has to be fit to run several times
    // for one object, each time paired with a SetUp.
    void TearDown() override
    {
        scratch_close(dir);
        elevation_limit_reset();
        ui_reset();
        clock_release();
    }
    // Loads an elevation mask from the given file text.
    void limits(const char *text) { ASSERT_EQ(elevation_limit_load_text(dir, text), 1); }
    // A fresh start for the next row of a table test: the folder of the one
    // before is removed (the last row's goes at the test's own end).
    void next_row()
    {
        TearDown();
        SetUp();
    }
    // The same with an elevation mask (null: none) and the operating mode.
    void next_row(const char *mask, int auto_mode)
    {
        // The mask and the mode have to come after the fresh start, as SetUp drops any mask and
        // switches to automatic operation.
        next_row();
        if (mask)
            limits(mask);
        station.operation.automatic = (uint8_t)auto_mode;
    }
    // Keeps the member and the pinned clock in step. Tests compare record times with now, so the
    // tick should be moved through here where now is used afterwards.
    void advance(uint32_t ms)
    {
        now += ms;
        clock_set_tick(now);
    }
    // Hands the record straight to the receiver, past the datagram layer. The size is what the
    // sender claims and is not checked against the buffer, so a caller must not claim more than
    // RECORD_SIZE here; the test for longer messages brings its own buffer.
    void send(const RawRecord &r, const char *cls = TRACKING_SENDER_CLASS,
              uint32_t kind = TRACKING_KIND_TAG, uint32_t size = RECORD_SIZE)
    {
        tracking_receive(cls, kind, size, r.b);
    }
    // Checks the target fields, the distance and both flags against the values from SetUp. The
    // plot's azimuth and elevation are left out on purpose of this check: a record in manual
    // operation moves them without setting a target.
    void expect_no_target()
    {
        EXPECT_EQ(station.target.azimuth_tenths, OLD_AZ);
        EXPECT_EQ(station.target.elevation_tenths, OLD_EL);
        EXPECT_EQ(station.target.edit_azimuth_deg, OLD_EDIT_AZ);
        EXPECT_EQ(station.target.edit_elevation_deg, OLD_EDIT_EL);
        EXPECT_EQ(station.tracking.distance, OLD_DIST);
        EXPECT_EQ(station.target.changed, 0);
        EXPECT_EQ(station.target.edits_refresh, 0);
    }
};

// The markers lie outside anything a row can expect, azimuths of 0 to 360 and elevations up to 90,
// so they cannot be taken for a real result.
const double KEEP = -1000.0;  // the plot value keeps its old value
const double IN_RANGE = -2000.0;  // any value in [0, 360)
// Targets are tenths or whole degrees from 0 upward, so -1 is free to serve as a marker.
const int NONE = -1;  // no target is set

// One record and what it should leave behind. The plot values (sat_) and the target (auto_, edit_)
// are listed apart because they follow different rules: a record at the zenith moves the plot and
// sets no target.
struct Case {
    const char *what;
    double az, el;
    int auto_mode;
    const char *mask;  // ElevationLimit.cfg text, or null for none
    // 1 when the record means no satellite, 2 when its position was taken.
    uint8_t track_state;
    double sat_az, sat_el;
    // auto_ values are tenths of a degree, edit_ values whole degrees. Each is rounded from the
    // record itself, not from the other: 10.25 gives 103 tenths but 10 degrees.
    int auto_az, auto_el, edit_az, edit_el;  // NONE: no target
};

// Has entries at 0 and 359 alone, while the rows use azimuths 100 and 200, so the limit between
// two entries is exercised too.
const char *FLAT_15 = "LIMIT = 0, 15\nLIMIT = 359, 15\n";

// Rounding decides several rows. 359.96 makes 3600 tenths, which wraps to 0, while 359.94 makes
// 3599 tenths but 360 whole degrees, so just the edit value wraps. 15.04 rounds to 150 tenths,
// equal to the limit; 15.06 rounds to 151 and passes it. 89.96 rounds to 900 tenths and is still a
// target, although 90.0 itself is not: that test looks at the unrounded elevation.
const Case cases[] = {
    {"a usable record", 123.44, 45.66, 1, nullptr, 2, 123.44, 45.66, 1234, 457, 123, 46},
    {"halves round up", 100.5, 10.25, 1, nullptr, 2, 100.5, 10.25, 1005, 103, 101, 10},
    {"-5.0 means no satellite", 100, -5.0, 1, nullptr, 1, KEEP, KEEP, NONE, 0, 0, 0},
    {"-4.9 is taken with elevation 0", 100, -4.9, 1, nullptr, 2, 100, 0, 1000, 0, 100, 0},
    {"-4.9 sits on the limit", 100, -4.9, 1, FLAT_15, 2, 100, 0, 1000, 150, 100, 15},
    {"359.96 wraps to north", 359.96, 30, 1, nullptr, 2, 359.96, 30, 0, 300, 0, 30},
    {"359.94 keeps its tenths", 359.94, 30, 1, nullptr, 2, 359.94, 30, 3599, 300, 0, 30},
    {"90 gives no target", 45, 90.0, 1, nullptr, 2, 45, 90, NONE, 0, 0, 0},
    {"89.96 still gives one", 45, 89.96, 1, nullptr, 2, 45, 89.96, 450, 900, 45, 90},
    {"360 is shown as 0 but not aimed at", 360.0, 30, 1, nullptr, 2, 0, 30, NONE, 0, 0, 0},
    {"725 is shown in range", 725.0, 30, 1, nullptr, 2, 5, 30, NONE, 0, 0, 0},
    {"a negative azimuth aims at 0", -3.0, 30, 1, nullptr, 2, 0, 30, 0, 300, 0, 30},
    {"10 degrees under a limit of 15", 200, 10.0, 1, FLAT_15, 2, 200, 10, 2000, 150, 200, 15},
    {"15.04 rounds onto the limit", 200, 15.04, 1, FLAT_15, 2, 200, 15.04, 2000, 150, 200, 15},
    {"15.06 lies above it", 200, 15.06, 1, FLAT_15, 2, 200, 15.06, 2000, 151, 200, 15},
    {"manual operation moves only the plot", 123.4, 45.6, 0, nullptr, 2, 123.4, 45.6, NONE, 0, 0, 0},
    {"NaN elevation means no satellite", 100, NAN, 1, nullptr, 1, KEEP, KEEP, NONE, 0, 0, 0},
    {"NaN azimuth means no satellite", NAN, 30, 1, nullptr, 1, KEEP, KEEP, NONE, 0, 0, 0},
    {"+inf azimuth means no satellite", INFINITY, 30, 1, nullptr, 1, KEEP, KEEP, NONE, 0, 0, 0},
    {"-inf azimuth means no satellite", -INFINITY, 30, 1, nullptr, 1, KEEP, KEEP, NONE, 0, 0, 0},
    {"+inf elevation is the zenith", 100, INFINITY, 1, nullptr, 2, 100, 90, NONE, 0, 0, 0},
    {"-inf elevation means no satellite", 100, -INFINITY, 1, nullptr, 1, KEEP, KEEP, NONE, 0, 0, 0},
    {"a huge azimuth is shown in range", 1e300, 30, 1, nullptr, 2, IN_RANGE, 30, NONE, 0, 0, 0},
    {"a huge negative azimuth aims at 0", -1e300, 30, 1, nullptr, 2, 0, 30, 0, 300, 0, 30},
    {"a huge elevation is the zenith", 100, 1e300, 1, nullptr, 2, 100, 90, NONE, 0, 0, 0},
};

TEST_F(TrackingTest, RecordsGivePlotValuesAndTargetsAsTheTableSays)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Needed for each row: without it the rate limit would drop the second record, as the
        // clock stands still, and values of the row before would look like results.
        next_row(c.mask, c.auto_mode);
        RawRecord r;
        r.name("SAT").position(c.az, c.el);
        send(r);

        EXPECT_EQ(station.tracking.reception, c.track_state);
        EXPECT_EQ(station.operation.safe_mode, 0);
        EXPECT_STREQ(station.tracking.satellite_name, c.track_state == 2 ? "SAT" : "");
        // A record that means no satellite sets the label as well, with an empty text. The ASSERT
        // guards the index on the next lines.
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0].id, 1008);
        EXPECT_EQ(labels[0].text, station.tracking.satellite_name);
        // The table gives no exact remainder for 1e300, so the half-open interval is checked
        // instead; 360 itself would be wrong, since it is shown as 0.
        if (c.sat_az == IN_RANGE) {
            EXPECT_GE(station.tracking.azimuth_deg, 0.0);
            EXPECT_LT(station.tracking.azimuth_deg, 360.0);
        } else {
            // KEEP is swapped for the value from SetUp, so a row can say "unchanged" without
            // naming it.
            EXPECT_DOUBLE_EQ(station.tracking.azimuth_deg, c.sat_az == KEEP ? OLD_SAT_AZ : c.sat_az);
        }
        EXPECT_DOUBLE_EQ(station.tracking.elevation_deg, c.sat_el == KEEP ? OLD_SAT_EL : c.sat_el);
        if (c.auto_az == NONE) {
            expect_no_target();
        } else {
            EXPECT_EQ(station.target.azimuth_tenths, c.auto_az);
            EXPECT_EQ(station.target.elevation_tenths, c.auto_el);
            EXPECT_EQ(station.target.edit_azimuth_deg, c.edit_az);
            EXPECT_EQ(station.target.edit_elevation_deg, c.edit_el);
            EXPECT_EQ(station.tracking.distance, 1234.5);
            EXPECT_EQ(station.target.changed, 1);
            EXPECT_EQ(station.target.edits_refresh, 1);
        }
    }
}

TEST_F(TrackingTest, TheTwoLimitLookupsUseRoundedDegreesAndTruncatedTenths)
{
    // A mask that steps from 0 to 30 at azimuth 100: 99.6 rounds to 100 for the
    // edit box but its tenths, 996, truncate to 99 for the automatic target.
    limits("LIMIT = 0, 0\nLIMIT = 99, 0\nLIMIT = 100, 30\nLIMIT = 359, 30\n");
    RawRecord r;
    send(r.name("S").position(99.6, 10));
    // The edit value looks up the limit at 100, finds 30 and lifts the elevation of 10 to 30. The
    // automatic target looks it up at 99, finds 0 and keeps 10 degrees, that is 100 tenths. Using
    // one lookup for both would change one of these results.
    EXPECT_EQ(station.target.edit_azimuth_deg, 100);
    EXPECT_EQ(station.target.edit_elevation_deg, 30);
    EXPECT_EQ(station.target.azimuth_tenths, 996);
    EXPECT_EQ(station.target.elevation_tenths, 100);
}

TEST_F(TrackingTest, ANonFiniteDistanceIsKeptAsZero)
{
    RawRecord r;
    send(r.name("S").position(10, 10, NAN));
    // SetUp left 99.0 here, so 0.0 shows that the field was written and not merely skipped.
    EXPECT_EQ(station.tracking.distance, 0.0);
    // 101 ms is the shortest gap at which the next record is taken.
    advance(101);
    send(r.position(10, 10, INFINITY));
    EXPECT_EQ(station.tracking.distance, 0.0);
}

TEST_F(TrackingTest, NamesTracksAndColourAreCopied)
{
    RawRecord r;
    r.name("\x8A" "KOLN\xCD SAT").position(10, 20).color(0x00123456);
    // The first and the last index are used, so a copy that stops early or is shifted shows up.
    // Negative values and a NaN go through unchanged: the checks applied to the position are not
    // applied to the tracks.
    r.future(0, 10500, 21000).future(49, -1, -2000).past(0, 9500, 19000).past(49, NAN, 5);
    send(r);
    EXPECT_STREQ(station.tracking.satellite_name, "\x8A" "KOLN\xCD SAT");
    EXPECT_EQ(station.tracking.track_color, 0x00123456u);
    EXPECT_EQ(station.tracking.future_track[0].azimuth, 10500);
    EXPECT_EQ(station.tracking.future_track[0].elevation, 21000);
    EXPECT_EQ(station.tracking.future_track[49].azimuth, -1);
    EXPECT_EQ(station.tracking.future_track[49].elevation, -2000);
    EXPECT_EQ(station.tracking.past_track[0].azimuth, 9500);
    // A NaN is unequal to itself, so an equality check could not pass here.
    EXPECT_TRUE(isnan(station.tracking.past_track[49].azimuth));
    EXPECT_EQ(station.tracking.past_track[49].elevation, 5);
}

// A terminal's escape or a line end in a record's name would reach the log,
// the month file and the pass page: each control character is a blank.
TEST_F(TrackingTest, ControlCharactersOfANameBecomeBlanks)
{
    RawRecord r;
    // The blanks replace characters one for one and the length stays: 0x1B, CR, LF and 0x7F turn
    // into four blanks, so CR LF becomes two. 0x8A lies above 0x7F and is kept, being a letter in
    // the names' character set.
    r.name("EVIL\x1b[2J\r\n999,X\x7f\x8A").position(10, 20);
    send(r);
    EXPECT_STREQ(station.tracking.satellite_name, "EVIL [2J  999,X \x8A");
}

TEST_F(TrackingTest, ANameIsCutAt55CharactersWithOrWithoutItsTerminator)
{
    struct {
        const char *what;
        size_t length;  // characters before the terminator; 56 = none
        size_t kept;
    } rows[] = {
        {"short", 10, 10}, {"exactly 55", 55, 55}, {"no terminator", 56, 55}, {"empty", 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Without the step the second row would arrive inside the rate limit and be dropped.
        advance(101);
        RawRecord r;
        r.position(10, 20);
        // Written into the raw bytes, because the zeros of the fresh record supply the terminator
        // at b[length]. With 56 characters there is none inside the field.
        memset(r.b, 'N', row.length);
        // Filled with a visible character first, so a missing terminator or a remainder of the old
        // text would lengthen the result.
        memset(station.tracking.satellite_name, 'x', sizeof station.tracking.satellite_name);
        send(r);
        EXPECT_EQ(strlen(station.tracking.satellite_name), row.kept);
        EXPECT_EQ(std::string(station.tracking.satellite_name), std::string(row.kept, 'N'));
    }
}

TEST_F(TrackingTest, NoSatelliteEmptiesTheNameAndKeepsTheTracks)
{
    RawRecord r;
    r.name("SAT").position(10, 20).future(0, 11000, 21000).color(7);
    send(r);
    advance(101);
    RawRecord none;
    // An elevation of -10 lies below the limit of -5, so this record means no satellite. Its name,
    // track and colour all differ from the first record's, so anything copied from it would be
    // seen.
    none.name("OTHER").position(50, -10).future(0, 1, 1).color(9);
    send(none);
    EXPECT_STREQ(station.tracking.satellite_name, "");
    EXPECT_EQ(station.tracking.reception, 1);
    EXPECT_EQ(station.tracking.future_track[0].azimuth, 11000);
    EXPECT_EQ(station.tracking.track_color, 7u);
    EXPECT_DOUBLE_EQ(station.tracking.azimuth_deg, 10);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[1].text, "");
}

TEST_F(TrackingTest, RecordsCloserThan101MsAreDropped)
{
    // Delays after the previous message; each row says whether it is taken.
    struct {
        uint32_t after;
        // The delay counts from the last record taken, not from the last one sent: 50 and 100 ms
        // after the first are dropped and 101 is taken, then 100 is dropped and 101 taken again.
        // If dropped records restarted the count, a fast sender would be shut out for good.
        bool taken;
    } steps[] = {{0, true}, {50, false}, {50, false}, {1, true}, {100, false}, {1, true},
                 {101, true}};
    RawRecord r;
    r.name("S");
    uint32_t last = 0;
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
        SCOPED_TRACE(i);
        advance(steps[i].after);
        // Set again before each message, so the check below shows that this very message cleared
        // it, even when its record is dropped.
        station.operation.safe_mode = 1;
        r.position(10.0 + i, 20);
        send(r);
        EXPECT_EQ(station.operation.safe_mode, 0) << "any message of the right sender clears safe mode";
        if (steps[i].taken) {
            last = now;
            EXPECT_DOUBLE_EQ(station.tracking.azimuth_deg, 10.0 + i);
        }
        // A dropped record leaves both times alone.
        EXPECT_EQ(station.tracking.last_record_tick_ms, last);
        EXPECT_EQ(station.tracking.rate_tick_ms, last);
    }
}

TEST_F(TrackingTest, TheRateLimitSurvivesTheTickWrapping)
{
    // Sixteen ticks before the wrap. The elapsed time has to be an unsigned 32-bit difference:
    // 0x50 - 0xFFFFFFF0 is 0x60 = 96, too soon, and 0x55 gives 0x65 = 101, which is enough.
    // Comparing the ticks themselves would put the later one first.
    station.tracking.rate_tick_ms = 0xFFFFFFF0u;
    clock_set_tick(0x50);  // 96 ms later
    RawRecord r;
    send(r.name("S").position(10, 20));
    EXPECT_EQ(station.tracking.reception, 0);
    clock_set_tick(0x55);  // 101 ms later
    send(r);
    EXPECT_EQ(station.tracking.reception, 2);
    EXPECT_EQ(station.tracking.last_record_tick_ms, 0x55u);
}

TEST_F(TrackingTest, TheSenderClassIsComparedWithoutLetterCase)
{
    struct {
        const char *cls;
        bool accepted;
    } rows[] = {
        {"Velkor_Trakmo_Window_Class", true},  {"velkor_trakmo_window_class", true},
        {"VELKOR_TRAKMO_WINDOW_CLASS", true},  {"vElKoR_tRaKmO_wInDoW_cLaSs", true},
        {"Velkor_Trakmo_Window_Clas", false},  {"Velkor_Trakmo_Window_Class ", false},
        {"Velkor Trakmo Window Class", false}, {"", false},
        {nullptr, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.cls ? row.cls : "(unreadable)");
        next_row();
        RawRecord r;
        send(r.name("S").position(10, 20), row.cls);
        EXPECT_EQ(station.operation.safe_mode, row.accepted ? 0 : 1);
        // A wrong sender changes nothing, not even the time of the last record, so it cannot keep
        // a silent tracking program looking alive.
        EXPECT_EQ(station.tracking.last_record_tick_ms, row.accepted ? START : START - 1000);
        EXPECT_EQ(station.tracking.reception, row.accepted ? 2 : 0);
        EXPECT_EQ(labels.size(), row.accepted ? 1u : 0u);
    }
}

TEST_F(TrackingTest, AnotherKindOrAShortRecordHoldsOffTheTimeoutsOnly)
{
    struct {
        const char *what;
        uint32_t kind, size;
        bool taken;
    } rows[] = {
        {"the kind tag", TRACKING_KIND_TAG, 1700, true},
        {"a longer message", TRACKING_KIND_TAG, 1800, true},
        {"another kind", 0xDDAABBCD, 1700, false},
        {"one byte short", TRACKING_KIND_TAG, 1699, false},
        {"no record", TRACKING_KIND_TAG, 0, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        next_row();
        // Sized for the longest row, so the claimed 1800 bytes really exist. The record sits at
        // the front and the zeros behind it have to be ignored.
        std::vector<uint8_t> data(1800, 0);
        RawRecord r;
        r.name("S").position(10, 20);
        memcpy(data.data(), r.b, sizeof r.b);
        tracking_receive(TRACKING_SENDER_CLASS, row.kind, row.size, data.data());
        EXPECT_EQ(station.operation.safe_mode, 0);
        // Holds for the refused rows too: a message of the right class proves the sender is
        // running even if its content is of no use. Reception, label and target stay as they were.
        EXPECT_EQ(station.tracking.last_record_tick_ms, START);
        EXPECT_EQ(station.tracking.reception, row.taken ? 2 : 0);
        EXPECT_EQ(labels.size(), row.taken ? 1u : 0u);
        if (!row.taken)
            expect_no_target();
    }
}

TEST_F(TrackingTest, DatagramsThatAreShortOrUnterminatedAreIgnoredWhole)
{
    RawRecord r;
    r.name("S").position(10, 20);
    // Builds a datagram by hand: class in bytes 0 to 255, kind at 256, data size at 260, data from
    // 264, numbers with the low byte first. cb is what the header claims and len what is
    // delivered, so the two can disagree.
    auto datagram = [&](size_t len, uint32_t cb, bool terminated) {
        // Built at full size and cut to len at the end, so the writes below stay inside the buffer
        // even for a length of 0.
        std::vector<uint8_t> d(len > 264 + 1700 ? len : 264 + 1700, 0);
        // Fills the class field without a zero byte. A terminated class then overwrites the start,
        // its terminator included through sizeof.
        memset(d.data(), 'A', 256);
        if (terminated)
            memcpy(d.data(), TRACKING_SENDER_CLASS, sizeof TRACKING_SENDER_CLASS);
        uint32_t kind = TRACKING_KIND_TAG;
        for (int i = 0; i < 4; i++) {
            d[256 + i] = (uint8_t)(kind >> (8 * i));
            d[260 + i] = (uint8_t)(cb >> (8 * i));
        }
        memcpy(d.data() + 264, r.b, sizeof r.b);
        d.resize(len);
        return d;
    };
    struct {
        const char *what;
        size_t len;
        uint32_t cb;
        bool terminated;
        int reached;
    } rows[] = {
        {"whole", 264 + 1700, 1700, true, 1},
        {"one byte short of the data size", 264 + 1699, 1700, true, 0},
        {"header only", 264, 0, true, 1},
        {"shorter than the header", 263, 0, true, 0},
        {"nothing", 0, 0, true, 0},
        {"a data size beyond any datagram", 264 + 1700, 0xFFFFFFFFu, true, 0},
        {"class without terminator", 264 + 1700, 1700, false, 0},
    };
    // A header with no data reaches the receiver and clears safe mode, yet sets no record. The
    // claimed size 0xFFFFFFFF matters because adding the header in 32 bits would wrap: 264 +
    // 0xFFFFFFFF gives 263, which is less than the datagram's length and would pass a careless
    // check.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        next_row();
        std::vector<uint8_t> d = datagram(row.len, row.cb, row.terminated);
        EXPECT_EQ(tracking_datagram(d.data(), d.size()), row.reached);
        EXPECT_EQ(station.operation.safe_mode, row.reached ? 0 : 1);
        EXPECT_EQ(station.tracking.reception, row.reached && row.cb >= 1700 ? 2 : 0);
    }
}

// ---- Positions from network clients ----

const char *const CLIENT = "127.0.0.1:40312";

// A client's position and the answer it should get. With a refusal the test expects the whole
// state untouched, so no separate plot values are listed.
struct SteerCase {
    const char *what;
    double az, el;
    int auto_mode;
    const char *mask;
    int result;
    int auto_az, auto_el;  // NONE: nothing changed
};

// The range is closed at both ends, 0 to 360 and 0 to 90, and is stricter than for records: a
// negative azimuth is refused here, not aimed at 0. On the other side 360 is accepted as north and
// 90 as a target, which a record cannot set.
const SteerCase steer_cases[] = {
    {"a position", 100, 30, 1, nullptr, TRACKING_STEER_OK, 1000, 300},
    {"360 is north", 360, 45, 1, nullptr, TRACKING_STEER_OK, 0, 450},
    {"the zenith is a target", 120, 90, 1, nullptr, TRACKING_STEER_OK, 1200, 900},
    {"the horizon is raised to the limit", 100, 0, 1, FLAT_15, TRACKING_STEER_OK, 1000, 150},
    {"below the limit is raised to it", 100, 5, 1, FLAT_15, TRACKING_STEER_OK, 1000, 150},
    {"manual operation refuses", 100, 30, 0, nullptr, TRACKING_STEER_MANUAL, NONE, 0},
    {"a negative azimuth", -0.01, 30, 1, nullptr, TRACKING_STEER_RANGE, NONE, 0},
    {"beyond a full turn", 360.01, 30, 1, nullptr, TRACKING_STEER_RANGE, NONE, 0},
    {"below the horizon", 100, -0.5, 1, nullptr, TRACKING_STEER_RANGE, NONE, 0},
    {"beyond the zenith", 100, 90.01, 1, nullptr, TRACKING_STEER_RANGE, NONE, 0},
    {"no number", NAN, 30, 1, nullptr, TRACKING_STEER_RANGE, NONE, 0},
    {"infinite", 100, INFINITY, 1, nullptr, TRACKING_STEER_RANGE, NONE, 0},
};

TEST_F(TrackingTest, ClientPositionsTakeTheReceiversRulesOrChangeNothing)
{
    for (const SteerCase &c : steer_cases) {
        SCOPED_TRACE(c.what);
        next_row(c.mask, c.auto_mode);
        // Gives the refusals a name to keep, as an empty one could not show whether it had been
        // cleared.
        strcpy(station.tracking.satellite_name, "OLD");
        EXPECT_EQ(tracking_steer(c.az, c.el, CLIENT), c.result);
        if (c.auto_az == NONE) {
            expect_no_target();
            EXPECT_STREQ(station.tracking.satellite_name, "OLD");
            EXPECT_EQ(station.operation.safe_mode, 1);
            EXPECT_EQ(station.tracking.last_record_tick_ms, START - 1000);
            EXPECT_TRUE(labels.empty());
        } else {
            EXPECT_EQ(station.target.azimuth_tenths, c.auto_az);
            EXPECT_EQ(station.target.elevation_tenths, c.auto_el);
            EXPECT_EQ(station.target.changed, 1);
            EXPECT_EQ(station.operation.safe_mode, 0);
            EXPECT_EQ(station.tracking.reception, 2);
            EXPECT_EQ(station.tracking.last_record_tick_ms, now);
            // The client's address is shown as the name, but it names no satellite.
            EXPECT_STREQ(station.tracking.satellite_name, CLIENT);
            EXPECT_STREQ(station_satellite_name(), "");
            ASSERT_EQ(labels.size(), 1u);
            EXPECT_EQ(labels[0].text, CLIENT);
        }
    }
}

TEST_F(TrackingTest, TheLastClientPositionWinsWithoutARateLimitAndARecordTakesOver)
{
    EXPECT_EQ(tracking_steer(10, 20, CLIENT), TRACKING_STEER_OK);
    // Far less than the 101 ms asked of records, and the second position must still win.
    advance(5);
    EXPECT_EQ(tracking_steer(30, 40, "[::1]:5000"), TRACKING_STEER_OK);
    EXPECT_EQ(station.target.azimuth_tenths, 300);
    EXPECT_STREQ(station.tracking.satellite_name, "[::1]:5000");

    advance(200);
    RawRecord r;
    r.name("ISS").position(50, 60);
    send(r);
    EXPECT_STREQ(station_satellite_name(), "ISS");
    // Taking a record hands control back to the tracking program; the name then counts as a
    // satellite's again.
    EXPECT_EQ(station.tracking.from_client, 0);
}

TEST_F(TrackingTest, AClientPositionIsItsOwnLeadTargetAndReplansAMove)
{
    station.antenna.azimuth_tenths = 0;
    station.antenna.elevation_tenths = 100;
    // In this state pass_step would go on with the old move, so tracking_steer has to put it back
    // to idle before the next step can plan a new one.
    station.target.pass_state = PASS_MOVING;  // a move that would hold the lead target
    ASSERT_EQ(tracking_steer(123.4, 56.7, CLIENT), TRACKING_STEER_OK);
    EXPECT_EQ(station.target.pass_state, PASS_IDLE);
    // tracking_steer sets the target; the position to be sent comes from this step.
    pass_step(now);
    EXPECT_EQ(station.target.sent_azimuth_tenths, 1234);
    EXPECT_EQ(station.target.sent_elevation_tenths, 567);
    EXPECT_EQ(station.target.pass_state, PASS_WAIT_START);

    // Inside the hysteresis of the antenna nothing moves.
    station.antenna.azimuth_tenths = 1234;
    station.antenna.elevation_tenths = 567;
    // Slightly off the antenna's position, so that a rewritten value can be told from a kept one.
    // The new target, 1240 and 570, is 6 and 3 tenths from the antenna, within the hysteresis of
    // 20 from SetUp.
    station.target.sent_azimuth_tenths = 1230;
    station.target.sent_elevation_tenths = 560;
    ASSERT_EQ(tracking_steer(124.0, 57.0, CLIENT), TRACKING_STEER_OK);
    pass_step(now);
    EXPECT_EQ(station.target.sent_azimuth_tenths, 1230);
    EXPECT_EQ(station.target.sent_elevation_tenths, 560);
    EXPECT_EQ(station.target.pass_state, PASS_IDLE);
}

TEST_F(TrackingTest, StopHoldsTheMeasuredPositionAndParkIsSafeMode)
{
    station.antenna.azimuth_tenths = 1500;
    station.antenna.elevation_tenths = 300;
    station.target.sent_azimuth_tenths = 2000;
    station.target.sent_elevation_tenths = 450;
    // Without a valid status the measured position cannot be relied on, so the stop is refused and
    // the old position to be sent remains.
    EXPECT_EQ(tracking_steer_stop(CLIENT), TRACKING_STEER_NO_STATUS);
    EXPECT_EQ(station.target.sent_azimuth_tenths, 2000);

    station.link.status_valid = 1;
    EXPECT_EQ(tracking_steer_stop(CLIENT), TRACKING_STEER_OK);
    pass_step(now);
    // The measured 1500 and 300 replace the 2000 and 450 that were on their way, so the antenna
    // stays where it is instead of finishing the move.
    EXPECT_EQ(station.target.sent_azimuth_tenths, 1500);
    EXPECT_EQ(station.target.sent_elevation_tenths, 300);
    EXPECT_EQ(station.target.changed, 1);

    EXPECT_EQ(tracking_steer_park(), TRACKING_STEER_OK);
    EXPECT_EQ(station.operation.safe_mode, 1);
    // In manual operation both commands are refused, and park must not set safe mode on the way.
    station.operation.automatic = 0;
    station.operation.safe_mode = 0;
    EXPECT_EQ(tracking_steer_park(), TRACKING_STEER_MANUAL);
    EXPECT_EQ(tracking_steer_stop(CLIENT), TRACKING_STEER_MANUAL);
    EXPECT_EQ(station.operation.safe_mode, 0);

    // The client still owns the position after its stop, so its sign of life counts even in manual
    // operation.
    advance(700);
    tracking_steer_alive(CLIENT);
    EXPECT_EQ(station.tracking.last_record_tick_ms, now);
}

// A client that has sent one position and then only polls, with the tracking
// program's records arriving between its polls.
TEST_F(TrackingTest, AClientsLinesKeepOnlyItsOwnPositionAliveAndDropNoRecord)
{
    // Makes CLIENT the owner of the position at tick START; the checks that follow depend on who
    // owns it.
    ASSERT_EQ(tracking_steer(10, 20, CLIENT), TRACKING_STEER_OK);
    advance(300);
    tracking_steer_alive("[::1]:5000");
    EXPECT_EQ(station.tracking.last_record_tick_ms, START) << "another client keeps nothing alive";
    tracking_steer_alive(CLIENT);
    EXPECT_EQ(station.tracking.last_record_tick_ms, now);

    RawRecord r;
    advance(200);
    send(r.name("ISS").position(99, 30));
    ASSERT_EQ(station.tracking.from_client, 0);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        // Records come 500 ms apart with a poll 50 ms before each. If a poll touched the rate
        // limit's time, the record 50 ms later would fall under the 101 ms and be dropped.
        advance(450);
        tracking_steer_alive(CLIENT);
        EXPECT_EQ(station.tracking.last_record_tick_ms, now - 450) << "the program's records are followed now";
        advance(50);
        send(r.position(100.0 + i, 30));
        EXPECT_DOUBLE_EQ(station.tracking.azimuth_deg, 100.0 + i) << "a record 50 ms after a poll is taken";
        EXPECT_EQ(station.tracking.last_record_tick_ms, now);
    }
}

}  // namespace
