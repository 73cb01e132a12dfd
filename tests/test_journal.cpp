// The daily journal: the file's header and column descriptors, the record
// texts, a day's file read back by an independent dBase reader, and the
// faults: folders and files that cannot be made, a full disk, a short file,
// something other than a file in the file's place.
#include "journal/journal.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "tests/file_size_limit.h"
#include "tests/file_text.h"
#include "tests/scratch_folder.h"

namespace {

// One column as the tests expect it. The offset is written out by hand and not summed from the
// lengths, so a wrong width in this table shows up in the header test. Offsets count from the
// start of a record, where byte 0 is the dBase deletion flag; that is why DATUM starts at 1.
struct column {
    const char *name;
    // The dBase type letter: D for a date, C for text, N for a number held as text.
    char type;
    // Length and decimals are compared with bytes 16 and 17 of the column's descriptor. The offset
    // is not stored in the file; field() uses it to cut a value out of a record.
    int length, decimals, offset;
};

// The format of the day's file, column by column.
const column columns[] = {
    {"DATUM", 'D', 8, 0, 1},
    {"CAS", 'C', 8, 0, 9},
    {"SATNAME", 'C', 12, 0, 17},  // a decimal count here would widen it to 268 in common readers
    {"AZIM", 'N', 6, 1, 29},
    {"ELEV", 'N', 6, 1, 35},
    {"ZAD_AZIM", 'N', 6, 1, 41},
    {"ZAD_ELEV", 'N', 6, 1, 47},
    {"MAN_AZIM", 'N', 6, 1, 53},
    {"MAN_ELEV", 'N', 6, 1, 59},
    {"AUTO_AZIM", 'N', 6, 1, 65},
    {"AUTO_ELEV", 'N', 6, 1, 71},
    {"ADC_AZIM", 'N', 5, 0, 77},
    {"ADC_ELEV", 'N', 5, 0, 82},
    {"STAV_AZIM", 'N', 3, 0, 87},
    {"STAV_ELEV", 'N', 3, 0, 90},
    {"TIMER_AZ", 'N', 3, 0, 93},
    {"TIMER_EL", 'N', 3, 0, 96},
    {"RTX_STAV", 'N', 3, 0, 99},
    {"RTX_HI", 'N', 1, 0, 102},
    {"RTX_LO", 'N', 1, 0, 103},
    {"RTX_PA", 'N', 1, 0, 104},
    {"RTX_PTT", 'N', 1, 0, 105},
    {"RTX_TIMER", 'N', 3, 0, 106},
    {"POLAR", 'C', 4, 0, 109},
    {"CURR_PSV", 'N', 6, 2, 113},
    {"PSV_MAX", 'N', 6, 2, 119},
    {"RCU_STAV", 'N', 3, 0, 125},
    {"NAP_CPU", 'N', 6, 3, 128},
    {"TEP_CPU", 'N', 6, 1, 134},
    {"TEPLOTA", 'N', 6, 1, 140},
    {"WIND", 'N', 6, 1, 146},
    {"WINDDIR", 'N', 6, 0, 152},
    {"TEPL_INT", 'N', 6, 0, 158},
    {"HUMIDITY", 'N', 6, 0, 164},
    {"NAP_FYZ", 'N', 6, 0, 170},
    {"TCPU_FYZ", 'N', 6, 0, 176},
    {"TEMP_FYZ", 'N', 6, 0, 182},
    {"WIND_FYZ", 'N', 6, 0, 188},
    {"WDIR_FYZ", 'N', 6, 0, 194},
    {"PSV_FYZ", 'N', 6, 0, 200},
    {"OUT_AZP", 'N', 1, 0, 206},
    {"OUT_AZM", 'N', 1, 0, 207},
    {"OUT_ELP", 'N', 1, 0, 208},
    {"OUT_ELM", 'N', 1, 0, 209},
    {"SW_AZP", 'N', 8, 0, 210},
    {"SW_AZM", 'N', 8, 0, 218},
    {"SW_ELP", 'N', 8, 0, 226},
    {"SW_ELM", 'N', 8, 0, 234},
    {"TOTAL_TX", 'N', 8, 0, 242},
    {"TX_ERROR", 'N', 8, 0, 250},
    {"TX_TIME", 'N', 8, 0, 258},
    {"K8PC_TX", 'N', 9, 0, 266},
    {"K8PC_RX", 'N', 9, 0, 275},
    {"K8PC_TXB", 'N', 9, 0, 284},
    {"K8PC_RXB", 'N', 9, 0, 293},
    {"K8PC_TO", 'N', 9, 0, 302},
    {"K8PC_RES", 'N', 9, 0, 311},
    {"REC_FRAM", 'N', 9, 0, 320},
    {"SND_FRAM", 'N', 9, 0, 329},
    {"ERR_FRAM", 'N', 9, 0, 338},
    {"ERR_01", 'N', 6, 0, 347},
    {"ERR_02", 'N', 6, 0, 353},
    {"ERR_03", 'N', 6, 0, 359},
    {"ERR_04", 'N', 6, 0, 365},
    {"ERR_05", 'N', 6, 0, 371},
    {"ACNT_0", 'N', 9, 0, 377},
    {"ACNT_1", 'N', 9, 0, 386},
    {"ACNT_2", 'N', 9, 0, 395},
    {"ACNT_3", 'N', 9, 0, 404},
    {"ACNT_4", 'N', 9, 0, 413},
    {"ACNT_5", 'N', 9, 0, 422},
    {"ACNT_6", 'N', 9, 0, 431},
    {"ACNT_7", 'N', 9, 0, 440},
    {"ALG_CPS", 'N', 3, 0, 449},
    {"ALG_TOTAL", 'N', 10, 0, 452},
    {"RCU_CPS", 'N', 6, 0, 462},
    {"MAXCYC5", 'N', 6, 1, 468},
    {"MINCYC5", 'N', 6, 1, 474},
    {"UPTIME", 'N', 10, 1, 480},
};
const int COLUMN_COUNT = sizeof columns / sizeof columns[0];

// Finds a column by its exact name. A misspelt name fails the test but still yields a valid
// reference, to the first column, so the caller can carry on.
const column &col(const char *name)
{
    for (const column &c : columns)
        if (strcmp(c.name, name) == 0)
            return c;
    // The non-fatal form is needed here: the fatal ASSERT macros return without a value and would
    // not compile in a function that returns one.
    ADD_FAILURE() << "no column " << name;
    return columns[0];
}

// Takes calendar numbers (full year, month from 1) and does no range check and no mktime
// normalising. Month 13 therefore stays as tm_mon 12, which the test of refused dates depends on.
struct tm day_time(int year, int month, int day, int hour, int minute, int second = 0)
{
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Answers -1 when stat fails, so a missing file can be told from an empty one, which gives 0.
off_t file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The record of a minute of the day, 0 to 1439. Minute 616 (10:16) starts at 2561 + 616 * 490 =
// 304401. On a file that ends before the slot substr throws, so the tests check the file's size or
// a successful write first.
std::string slot(const std::string &file, int minute)
{
    return file.substr(JOURNAL_HEADER_SIZE + minute * JOURNAL_RECORD_SIZE, JOURNAL_RECORD_SIZE);
}

// Returns the raw text with its padding, so the expected strings must have the column's full
// width: six characters for AZIM.
std::string field(const std::string &record, const char *name)
{
    const column &c = col(name);
    return record.substr(c.offset, c.length);
}

// A record holding only its date and time, as a new file has in every slot.
std::string blank_record(const char *date, int minute)
{
    // Minute 754 becomes 12:34:00. The seconds are fixed at 00, as in the records the journal
    // writes.
    char time[32];
    snprintf(time, sizeof time, "%02d:%02d:00", minute / 60, minute % 60);
    std::string r(JOURNAL_RECORD_SIZE, ' ');
    // The date must be exactly eight characters, such as 20261222. A shorter or longer one would
    // change the string's length and shift the time after it.
    r.replace(1, 8, date);
    r.replace(9, 8, time);
    return r;
}

// Gives each test its own scratch folder, a reset station and a clock held at 22 December 2026,
// 00:00:07. The time of a record is passed in separately through write_at, so a test can tell
// which of the two times the journal used.
class Journal : public testing::Test {
protected:
    char dir[64] = "/tmp/zendro-journal-XXXXXX";
    std::string day;  // the file of 22 December 2026

    void SetUp() override
    {
        // A fatal failure here skips the test body but not TearDown.
        ASSERT_FALSE(scratch_open(dir).empty());
        station_reset();
        // Set after station_reset, so that the reset cannot undo it.
        snprintf(settings.journal_folder, sizeof settings.journal_folder, "%s", dir);
        day = std::string(dir) + "/2026/2026_12_22.dbf";
        // Only the date of this clock is visible in the file, as the creation date in the header.
        struct tm created = day_time(2026, 12, 22, 0, 0, 7);
        clock_set_local(&created);
    }
    void TearDown() override
    {
        clock_release();
        scratch_close(dir);
    }
    // Writes one record for the fixed day and returns journal_write's answer, 1 for stored and 0
    // for not. The 42 seconds are there to be dropped: the CAS column must still end in 00.
    int write_at(int hour, int minute)
    {
        struct tm t = day_time(2026, 12, 22, hour, minute, 42);
        return journal_write(&t);
    }
};

// Checks a fresh file byte by byte. One write has to produce the whole day: header, 79
// descriptors, 1440 dated slots and the end mark.
TEST_F(Journal, NewFileHasTheHeaderTheDescriptorsAndEveryMinutePreformatted)
{
    ASSERT_EQ(write_at(0, 0), 1);
    std::string f = file_text(day);
    // 32 bytes of header, 79 * 32 of descriptors and one terminator make 2561; 1440 records of 490
    // bytes make 705600; the end mark adds one byte.
    ASSERT_EQ(f.size(), 708162u);

    // Version 3, then the date as year minus 1900, month and day. The sizes are little-endian: A0
    // 05 is 1440 records, 01 0A is a header of 2561 bytes, EA 01 is a record of 490 bytes. The
    // remaining bytes are zero.
    const unsigned char head[32] = {0x03, 126, 12, 22, 0xA0, 0x05, 0, 0, 0x01, 0x0A, 0xEA, 0x01};
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    EXPECT_EQ(f.substr(0, 32), std::string((const char *)head, 32));

    ASSERT_EQ(COLUMN_COUNT, 79);
    // Starts at 1 to leave room for the deletion flag. The running sum must meet each offset in
    // the table and end at the record size: UPTIME starts at 480 and takes 10, which gives 490.
    int offset = 1;
    for (int i = 0; i < COLUMN_COUNT; i++) {
        const column &c = columns[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.offset, offset);
        offset += c.length;
        std::string d = f.substr(32 + i * 32, 32);
        // Everything not set below must be zero, including the bytes that pad the name.
        std::string want(32, '\0');
        want.replace(0, strlen(c.name), c.name);
        want[11] = c.type;
        want[16] = (char)c.length;
        want[17] = (char)c.decimals;
        EXPECT_EQ(d, want);
    }
    EXPECT_EQ(offset, JOURNAL_RECORD_SIZE);
    // The descriptor terminator is the header's last byte, and the end mark is the file's last
    // byte, directly after record 1439.
    EXPECT_EQ(f[2560], '\x0D');
    EXPECT_EQ(f[708161], '\x1A');

    // Minute 0 is left out because the write above filled it with station values.
    for (int m = 1; m < JOURNAL_RECORDS; m++)
        ASSERT_EQ(slot(f, m), blank_record("20261222", m)) << "minute " << m;
    // Slot 00:00 holds the station state, all zero and empty here.
    std::string r = slot(f, 0);
    // The deletion flag (a space), eight characters of date and eight of time: 17 in all.
    EXPECT_EQ(r.substr(0, 17), " 2026122200:00:00");
    EXPECT_EQ(field(r, "SATNAME"), std::string(12, ' '));
    // Tenths are written as whole numbers without a decimal point, though the descriptor declares
    // one decimal.
    EXPECT_EQ(field(r, "AZIM"), "     0");
    EXPECT_EQ(field(r, "POLAR"), "LHCP");
}

// The record's day picks the file and the clock's day goes into the header. Here the clock is
// twelve days ahead, in the next year, so a mix-up would show in either place.
TEST_F(Journal, TheCreationDateComesFromTheClockNotFromTheRecord)
{
    struct tm created = day_time(2027, 1, 3, 0, 1);
    clock_set_local(&created);
    ASSERT_EQ(write_at(23, 59), 1);
    std::string f = file_text(day);
    // 7F is 127, the year 2027 counted from 1900, followed by month 1 and day 3.
    EXPECT_EQ(f.substr(1, 3), std::string("\x7f\x01\x03", 3));
    EXPECT_EQ(slot(f, 0), blank_record("20261222", 0));
    EXPECT_EQ(slot(f, 1439).substr(0, 17), " 2026122223:59:00");
}

// One station value and the text it must become. The function sets only what the case needs; the
// text includes the padding.
struct value_case {
    const char *what;
    std::function<void()> set;
    const char *column;
    const char *text;
};

// Worked values: 2 h 3 min 4 s is 7200 + 180 + 4 = 7384 s. Joined counters use steps of 10000, so
// 3 and 25 give 30025, and 1, 2, 3 give 100020003. Loop times count 48ths of a microsecond: 4800
// is 100 us, or 1000 tenths, and 65535 * 10 / 48 is 13653.1, cut to 13653. An uptime of 1 day 2 h
// 3 min 4.5 s is 937845 tenths. A number wider than its column fills it with stars and is not cut,
// since a cut number would read as a wrong value.
const value_case value_cases[] = {
    {"negative azimuth right-aligned", [] { station.antenna.azimuth_tenths = -15; }, "AZIM", "   -15"},
    {"elevation", [] { station.antenna.elevation_tenths = 900; }, "ELEV", "   900"},
    {"no wanted position", [] { station.antenna.wanted_azimuth_tenths = -32000; }, "ZAD_AZIM", "-32000"},
    {"manual target in tenths", [] { station.manual.azimuth_deg = 123; }, "MAN_AZIM", "  1230"},
    {"negative manual elevation", [] { station.manual.elevation_deg = -5; }, "MAN_ELEV", "   -50"},
    {"sensor reading too wide for its column", [] { station.antenna.azimuth_adc = -32768; }, "ADC_AZIM", "*****"},
    {"sensor reading that just fits", [] { station.antenna.elevation_adc = 32767; }, "ADC_ELEV", "32767"},
    {"PTT bit left in place", [] { station.transceiver.ptt_output = 2; }, "RTX_PTT", "2"},
    {"byte too wide for a one-digit column", [] { station.transceiver.upper_switch = 10; }, "RTX_HI", "*"},
    {"polarisation 0 is LHCP", [] { station.transceiver.polarisation_rhcp = 0; }, "POLAR", "LHCP"},
    {"polarisation 1 is RHCP", [] { station.transceiver.polarisation_rhcp = 1; }, "POLAR", "RHCP"},
    {"any other polarisation is RHCP", [] { station.transceiver.polarisation_rhcp = 255; }, "POLAR", "RHCP"},
    {"inside temperature in tenths", [] { station.sensors.indoor_temperature_tenths_c = 215; }, "TEPL_INT", "   215"},
    {"switch count too wide", [] { station.antenna.starts_az_plus = 4294967295u; }, "SW_AZP", "********"},
    {"transmit time in seconds", [] { station.transceiver.transmit_hours = 2; station.transceiver.transmit_minutes = 3; station.transceiver.transmit_seconds = 4; },
     "TX_TIME", "    7384"},
    {"transmit hours that would overflow 32 bits", [] { station.transceiver.transmit_hours = 2147483647; }, "TX_TIME",
     "********"},
    {"request count too wide", [] { station.link.requests_sent = 1234567890; }, "K8PC_TX", "*********"},
    {"request count that fits", [] { station.link.requests_sent = 123456789; }, "K8PC_TX", "123456789"},
    {"byte counter", [] {}, "K8PC_TXB", "        0"},
    {"frames joined from two parts", [] { station.rcu2.frames_received_high = 3; station.rcu2.frames_received_low = 25; }, "REC_FRAM",
     "    30025"},
    {"errors joined from two parts", [] { station.rcu2.frame_errors_high = 9999; station.rcu2.frame_errors_low = 9999; },
     "ERR_FRAM", " 99999999"},
    {"last measurement counter", [] { station.sensors.analog_counts_7 = 77; station.sensors.analog_counts_6 = 66; }, "ACNT_7", "       77"},
    {"algorithm cycles joined from three parts",
     [] { station.rcu2.algorithm_cycles_top = 1; station.rcu2.algorithm_cycles_middle = 2; station.rcu2.algorithm_cycles_low = 3; }, "ALG_TOTAL",
     " 100020003"},
    {"algorithm cycles too wide", [] { station.rcu2.algorithm_cycles_top = 255; }, "ALG_TOTAL", "**********"},
    {"longest cycle in tenths of a microsecond", [] { station.rcu2.longest_loop_48th_us = 4800; }, "MAXCYC5", "  1000"},
    {"shortest cycle truncated", [] { station.rcu2.shortest_loop_48th_us = 65535; }, "MINCYC5", " 13653"},
    {"uptime in tenths of a second",
     [] { station.rcu2.uptime_days = 1; station.rcu2.uptime_hours = 2; station.rcu2.uptime_minutes = 3; station.rcu2.uptime_tenths_s = 45; },
     "UPTIME", "    937845"},
    {"long satellite name cut to 12", [] { strcpy(station.tracking.satellite_name, "ISS (ZARYA) AND MORE"); }, "SATNAME",
     "ISS (ZARYA) "},
    {"short satellite name padded", [] { strcpy(station.tracking.satellite_name, "NOAA 19"); }, "SATNAME", "NOAA 19     "},
    {"satellite name without a terminator", [] { memset(station.tracking.satellite_name, 'X', sizeof station.tracking.satellite_name); },
     "SATNAME", "XXXXXXXXXXXX"},
    {"a network client's address is no name",
     [] { strcpy(station.tracking.satellite_name, "127.0.0.1:4533"); station.tracking.from_client = 1; }, "SATNAME",
     "            "},
};

// The cases share one day file, each in its own minute from 10:00 on, so a failed case leaves its
// record apart from the others.
TEST_F(Journal, RecordsHoldTheStationStateInTheirColumns)
{
    for (size_t i = 0; i < sizeof value_cases / sizeof value_cases[0]; i++) {
        const value_case &c = value_cases[i];
        SCOPED_TRACE(c.what);
        // Clears what the previous case set; the folder is then set again, because the reset may
        // touch the settings.
        station_reset();
        snprintf(settings.journal_folder, sizeof settings.journal_folder, "%s", dir);
        c.set();
        // Case 0 goes to 10:00, case 1 to 10:01. The minute must stay below 1440, which leaves
        // room for 840 cases.
        int minute = 600 + (int)i;
        ASSERT_EQ(write_at(minute / 60, minute % 60), 1);
        std::string r = slot(file_text(day), minute);
        EXPECT_EQ(field(r, c.column), c.text);
        // A space marks a live record; dBase readers skip one marked with a star.
        EXPECT_EQ(r[0], ' ');
        EXPECT_EQ(field(r, "DATUM") + field(r, "CAS"), blank_record("20261222", minute).substr(1, 16));
    }
}

// Compares the file before and after a write outside the slot of 10:16, which is minute 616. The
// header is part of the comparison, so a later write may not touch the creation date either.
TEST_F(Journal, AMinuteWritesItsOwnSlotOnly)
{
    ASSERT_EQ(write_at(10, 15), 1);
    std::string before = file_text(day);
    station.antenna.azimuth_tenths = 1234;
    ASSERT_EQ(write_at(10, 16), 1);
    std::string after = file_text(day);
    ASSERT_EQ(after.size(), before.size());
    size_t start = JOURNAL_HEADER_SIZE + 616 * JOURNAL_RECORD_SIZE;
    EXPECT_EQ(after.substr(0, start), before.substr(0, start));
    EXPECT_EQ(after.substr(start + JOURNAL_RECORD_SIZE), before.substr(start + JOURNAL_RECORD_SIZE));
    EXPECT_EQ(field(slot(after, 616), "AZIM"), "  1234");
    EXPECT_EQ(field(slot(after, 615), "AZIM"), "     0");
}

// When the clock goes back an hour, the same minutes come round twice. The slot depends on the
// time alone, so the later write wins (3 replaces 1 at 10:30, minute 630) and the file does not
// grow.
TEST_F(Journal, TheClockSetBackOverwritesTheSlotsOfThatHour)
{
    station.antenna.azimuth_tenths = 1;
    ASSERT_EQ(write_at(10, 30), 1);
    station.antenna.azimuth_tenths = 2;
    ASSERT_EQ(write_at(9, 30), 1);
    station.antenna.azimuth_tenths = 3;
    ASSERT_EQ(write_at(10, 30), 1);
    std::string f = file_text(day);
    EXPECT_EQ(field(slot(f, 570), "AZIM"), "     2");
    EXPECT_EQ(field(slot(f, 630), "AZIM"), "     3");
    EXPECT_EQ(f.size(), 708162u);
}

// The file is looked for at each write and not assumed from the last one. The record of 8:00 is
// lost with the deleted file: slot 480 comes back blank, and only 8:01 has values.
TEST_F(Journal, ADeletedFileIsCreatedAgainWithItsSlotsBlank)
{
    station.antenna.azimuth_tenths = 1;
    ASSERT_EQ(write_at(8, 0), 1);
    ASSERT_EQ(unlink(day.c_str()), 0);
    ASSERT_EQ(write_at(8, 1), 1);
    std::string f = file_text(day);
    EXPECT_EQ(f.size(), 708162u);
    EXPECT_EQ(slot(f, 480), blank_record("20261222", 480));
    EXPECT_EQ(field(slot(f, 481), "AZIM"), "     1");
}

TEST_F(Journal, PathsFollowTheFolderTheYearAndTheDay)
{
    char out[64];
    struct tm t = day_time(2011, 5, 7, 12, 0);
    // An empty folder gives a relative path, with no slash in front.
    settings.journal_folder[0] = 0;
    ASSERT_EQ(journal_path(&t, out, sizeof out), 1);
    EXPECT_STREQ(out, "2011/2011_05_07.dbf");
    strcpy(settings.journal_folder, "/var/journal");
    ASSERT_EQ(journal_path(&t, out, sizeof out), 1);
    EXPECT_STREQ(out, "/var/journal/2011/2011_05_07.dbf");
    // The path needs 32 characters and a terminator. With only 20 bytes the call must refuse and
    // leave an empty string, not a shortened path that would name another file.
    EXPECT_EQ(journal_path(&t, out, 20), 0);
    EXPECT_STREQ(out, "");

    // One field out of range in each: month 13, day 0, hour 24, minute 60, a five-digit year and
    // hour -1. An hour or minute out of range would also point outside the 1440 slots.
    struct tm bad[] = {day_time(2011, 13, 7, 12, 0), day_time(2011, 5, 0, 12, 0), day_time(2011, 5, 7, 24, 0),
                       day_time(2011, 5, 7, 12, 60), day_time(10000, 1, 1, 0, 0), day_time(2011, 5, 7, -1, 0)};
    for (const struct tm &b : bad) {
        EXPECT_EQ(journal_path(&b, out, sizeof out), 0);
        EXPECT_EQ(journal_write(&b), 0);
    }
    EXPECT_EQ(journal_write(nullptr), 0);
    // Returns nothing to check; the test is that it comes back from a null time.
    journal_write_minute(nullptr);
}

// The working directory belongs to the whole process, so the write's result is kept and the
// directory put back before that result is checked. The file is then found through its absolute
// path.
TEST_F(Journal, WithoutAFolderTheFileGoesUnderTheWorkingDirectory)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    settings.journal_folder[0] = 0;
    int ok = write_at(0, 0);
    EXPECT_EQ(chdir(cwd), 0);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(file_size(day), 708162);
}

TEST_F(Journal, MissingFoldersAreCreatedAndAFailedCreationIsRetriedNextMinute)
{
    // A regular file where a folder should be: nothing can be created under it.
    std::string blocker = std::string(dir) + "/station";
    FILE *f = fopen(blocker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    snprintf(settings.journal_folder, sizeof settings.journal_folder, "%s/station/journal", dir);
    std::string nested = blocker + "/journal/2026/2026_12_22.dbf";
    // The folder journal cannot be made below a regular file, so the write fails and no day file
    // appears.
    EXPECT_EQ(write_at(7, 0), 0);
    EXPECT_EQ(file_size(nested), -1);

    ASSERT_EQ(unlink(blocker.c_str()), 0);
    station.antenna.azimuth_tenths = 77;
    // Once the blocker is gone, one write makes the folders journal and 2026 and the file.
    EXPECT_EQ(write_at(7, 1), 1);
    std::string file = file_text(nested);
    ASSERT_EQ(file.size(), 708162u);
    // The minute that failed is not caught up later: 7:00 is slot 420 and stays blank, 7:01 is
    // slot 421 and has its value.
    EXPECT_EQ(slot(file, 420), blank_record("20261222", 420));
    EXPECT_EQ(field(slot(file, 421), "AZIM"), "    77");
}

TEST_F(Journal, AFullDiskLeavesNoHalfFileAndTheNextMinuteCreatesIt)
{
    {
        // Stands in for the full disk until the end of the block. 300000 bytes is less than half
        // of the 708162 a new file needs, so creation stops partway.
        file_size_limit full(300000);
        EXPECT_EQ(write_at(9, 0), 0);
    }
    // The partly written file must be gone, not left for a later minute to find.
    EXPECT_EQ(file_size(day), -1);
    EXPECT_EQ(write_at(9, 1), 1);
    EXPECT_EQ(file_size(day), 708162);
}

// An outage of the disk is logged as it starts and as it ends, not every minute.
TEST_F(Journal, ARunOfLostMinutesIsLoggedOnceAtEachEnd)
{
    std::string log = std::string(dir) + "/Zendro.log";
    log_set_path(log.c_str());
    log_init();
    // The count of lost minutes is kept between calls, so it is reset for the exact numbers
    // expected below.
    journal_reset();
    struct tm t = day_time(2026, 12, 22, 9, 0, 0);
    {
        file_size_limit full(300000);
        // Three failures in a row may produce one line only. Minute 3 then succeeds and logs the
        // recovery with the count 3; minute 4 succeeds too and must add nothing.
        for (int minute = 0; minute < 3; minute++) {
            t.tm_min = minute;
            journal_write_minute(&t);
        }
    }
    t.tm_min = 3;
    journal_write_minute(&t);
    t.tm_min = 4;
    journal_write_minute(&t);
    // The log has to be on disk before it is read back. Its path is then put back, since TearDown
    // closes the scratch folder.
    log_flush();
    log_set_path("Zendro.log");
    // The text in brackets is the system's message for a write past the file size limit, so it
    // depends on how the fault is simulated.
    EXPECT_EQ(file_text(log), "JOURNAL: zaznam nelze zapsat (File too large), zkusi se dalsi minutu.\r\n"
                              "JOURNAL: zapis obnoven, ztraceno 3 minut.\r\n");
    EXPECT_EQ(file_size(day), 708162);
    EXPECT_EQ(journal_minutes_lost(), 3u) << "the total outlives the run";
}

// Cuts a day file at a given length and writes at 12:00. The file must come back to full size with
// the records before the cut kept and the slots behind it blank. If the header itself is cut, no
// record is left to keep.
TEST_F(Journal, AShortFileIsCompletedAndKeepsItsRecords)
{
    struct {
        const char *what;
        off_t cut;
        bool keeps_minute_5;
    } cases[] = {
        {"cut inside a record", JOURNAL_HEADER_SIZE + 10 * JOURNAL_RECORD_SIZE + 100, true},
        {"cut at a record boundary", JOURNAL_HEADER_SIZE + 6 * JOURNAL_RECORD_SIZE, true},
        {"only the end mark missing", 708161, true},
        {"cut inside the header", 1000, false},
        {"empty", 0, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new file. In the first one there is nothing to remove, and the
        // result is ignored.
        unlink(day.c_str());
        station.antenna.azimuth_tenths = 5;
        ASSERT_EQ(write_at(0, 5), 1);
        ASSERT_EQ(truncate(day.c_str(), c.cut), 0);
        // Differs from the 5 stored before the cut, so the two records cannot be confused.
        station.antenna.azimuth_tenths = 720;
        ASSERT_EQ(write_at(12, 0), 1);
        std::string f = file_text(day);
        ASSERT_EQ(f.size(), 708162u);
        EXPECT_EQ(f[2560], '\x0D');
        EXPECT_EQ(f[708161], '\x1A');
        // The creation date has to be right even where the header was rebuilt: 7E 0C 16 is 126,
        // 12, 22.
        EXPECT_EQ(f.substr(0, 4), std::string("\x03\x7e\x0c\x16", 4));
        EXPECT_EQ(field(slot(f, 5), "AZIM"), c.keeps_minute_5 ? "     5" : "      ");
        // In the first case this record was cut in the middle; it must end up as a complete blank
        // slot.
        EXPECT_EQ(slot(f, 10), blank_record("20261222", 10));
        EXPECT_EQ(slot(f, 1439), blank_record("20261222", 1439));
        EXPECT_EQ(field(slot(f, 720), "AZIM"), "   720");
    }
}

TEST_F(Journal, AShortFileOnAFullDiskStillTakesARecordInsideIt)
{
    ASSERT_EQ(write_at(0, 0), 1);
    ASSERT_EQ(truncate(day.c_str(), 400000), 0);
    {
        // The limit equals the file's present length, so existing bytes can be rewritten but the
        // file cannot grow. Slot 3 ends at 4521 and fits; slot 1380 (23:00) starts at 678761 and
        // does not. Failing to complete the file must not cost the record that fits.
        file_size_limit full(400000);
        station.antenna.azimuth_tenths = 3;
        EXPECT_EQ(write_at(0, 3), 1);
        EXPECT_EQ(write_at(23, 0), 0);
    }
    std::string f = file_text(day);
    EXPECT_EQ(field(slot(f, 3), "AZIM"), "     3");
    // With the limit gone, the same minute is stored and the file reaches its full length.
    EXPECT_EQ(write_at(23, 0), 1);
    EXPECT_EQ(file_size(day), 708162);
}

TEST_F(Journal, SomethingOtherThanAFileInItsPlaceIsRefusedWithoutBlocking)
{
    ASSERT_EQ(mkdir((std::string(dir) + "/2026").c_str(), 0777), 0);
    // Opening a named pipe can wait until another process opens the other end. Nobody does here,
    // so such a wait would hang the test.
    ASSERT_EQ(mkfifo(day.c_str(), 0600), 0);
    EXPECT_EQ(write_at(1, 0), 0);
    unlink(day.c_str());
    ASSERT_EQ(mkdir(day.c_str(), 0777), 0);
    EXPECT_EQ(write_at(1, 1), 0);
    rmdir(day.c_str());
    // A link in the day file's place, to a file or to nothing, is not followed.
    std::string target = std::string(dir) + "/target";
    ASSERT_TRUE(write_text(target, "keep"));
    ASSERT_EQ(symlink(target.c_str(), day.c_str()), 0);
    // Here the link points to an existing file, whose contents must stay as they were. After the
    // unlink below, the same link points to nothing.
    EXPECT_EQ(write_at(1, 2), 0);
    EXPECT_EQ(file_text(target), "keep");
    unlink(target.c_str());
    EXPECT_EQ(write_at(1, 3), 0);
    EXPECT_NE(access(target.c_str(), F_OK), 0) << "the link's target was created";
}

// Prints one F line per column, one N line with the record count, and an R line per value with its
// Python type. The records are the first, the last and 754, which is 12:34. Output is in cp1250,
// so the bytes compare directly with the strings in this test.
const char reader_script[] = R"(import sys
import dbfread
sys.stdout.reconfigure(encoding='cp1250')
table = dbfread.DBF(sys.argv[1], encoding='cp1250', load=True)
for f in table.fields:
    print('F', f.name, f.type, f.length, f.decimal_count)
print('N', len(table.records))
for index in (0, 754, 1439):
    for name, value in table.records[index].items():
        print('R', index, name, type(value).__name__, value)
)";

// Splits at newlines. A last line without a newline is kept, a final newline adds no empty line,
// and empty text gives an empty list.
std::vector<std::string> lines_of(const std::string &s)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find('\n', start);
        if (end == std::string::npos)
            end = s.size();
        lines.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST_F(Journal, ADayFileReadsBackInAnIndependentDbaseReader)
{
    // The reader is optional on the machine, so without it the test is skipped, not failed.
    if (access("/usr/bin/python3", X_OK) != 0 ||
        system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-dbfread is not installed";
    // Each letter must be a single cp1250 byte in the program. The cut to 12 bytes then falls
    // after 12 letters, as the expected text below assumes.
    strcpy(station.tracking.satellite_name, "ČESKÁ DRUŽICE 1");
    station.antenna.azimuth_tenths = -15;
    station.manual.azimuth_deg = 90;
    station.transceiver.polarisation_rhcp = 1;
    station.link.requests_sent = 1234567890;
    station.rcu2.uptime_days = 1;
    station.rcu2.uptime_hours = 2;
    station.rcu2.uptime_minutes = 3;
    station.rcu2.uptime_tenths_s = 45;
    ASSERT_EQ(write_at(12, 34), 1);
    std::string script = std::string(dir) + "/read.py";
    FILE *s = fopen(script.c_str(), "w");
    ASSERT_NE(s, nullptr);
    fputs(reader_script, s);
    fclose(s);
    std::string out = std::string(dir) + "/out.txt";
    // Errors go into the same file, so a Python traceback appears in the failure message.
    std::string cmd = "/usr/bin/python3 " + script + " " + day + " > " + out + " 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0) << file_text(out);
    std::vector<std::string> lines = lines_of(file_text(out));

    std::vector<std::string> want;
    for (const column &c : columns)
        want.push_back(std::string("F ") + c.name + " " + c.type + " " + std::to_string(c.length) + " " +
                       std::to_string(c.decimals));
    want.push_back("N 1440");
    // Has to be fatal: the next line takes that many elements from the list.
    ASSERT_GE(lines.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + want.size()), want);

    // Looks up one value in the R lines. The space that ends the prefix makes the name match as a
    // whole, and a value that was not printed gives a text that equals no expected one.
    auto value = [&](int index, const char *name) {
        std::string prefix = "R " + std::to_string(index) + " " + name + " ";
        for (const std::string &l : lines)
            if (l.compare(0, prefix.size(), prefix) == 0)
                return l.substr(prefix.size());
        return std::string("<missing>");
    };
    // Each value has the reader's type in front. A column declared with one decimal still reads as
    // int, because its text has no point; a blank number reads as None, and a blank name as an
    // empty string.
    const struct {
        int index;
        const char *column, *value;
    } read_back[] = {
        {754, "DATUM", "date 2026-12-22"},
        {754, "CAS", "str 12:34:00"},
        {754, "SATNAME", "str ČESKÁ DRUŽIC"},
        {754, "AZIM", "int -15"},
        {754, "MAN_AZIM", "int 900"},
        {754, "POLAR", "str RHCP"},
        {754, "K8PC_TX", "NoneType None"},  // nine '*' read as no value
        {754, "UPTIME", "int 937845"},
        {754, "ELEV", "int 0"},
        {0, "DATUM", "date 2026-12-22"},
        {1439, "CAS", "str 23:59:00"},
        {1439, "AZIM", "NoneType None"},
        {1439, "SATNAME", "str "},
    };
    for (auto &r : read_back)
        EXPECT_EQ(value(r.index, r.column), r.value) << "record " << r.index << " " << r.column;
    // Every column of every record read came back.
    int records = 0;
    for (const std::string &l : lines)
        records += l.compare(0, 2, "R ") == 0;
    // 237 lines. The reader returns each record as a mapping by name, so two columns with the same
    // name would make the count fall short.
    EXPECT_EQ(records, 3 * 79);
}

}  // namespace
