// The passes on disk: the month file's line with its quoting, the samples
// file read back, and the files a loader must refuse (cut short, edited,
// hostile) without losing the good ones beside them.
#include "journal/pass_file.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <string>

#include "base/clock.h"
#include "base/station.h"
#include "journal/command_file.h"
#include "tests/file_text.h"
#include "tests/local_time.h"

namespace {

pass_track *new_track(uint32_t id, const char *name)
{
    pass_track *t = new pass_track();
    t->f.id = id;
    snprintf(t->f.satellite, sizeof t->f.satellite, "%s", name);
    snprintf(t->f.aos, sizeof t->f.aos, "2026-12-25 10:15:03");
    snprintf(t->f.los, sizeof t->f.los, "2026-12-25 10:27:41");
    t->f.duration_s = 758.0;
    t->f.records = 1516;
    t->f.records_missed = 2;
    t->f.status_blocks = 1400;
    t->f.error_samples = 1200;
    t->f.within_3 = 0.96831;
    t->f.within_10 = 1.0;
    t->f.mean_error = 1.824;
    t->f.max_error = 5.2;
    t->f.starts_azim = 30;
    t->f.starts_elev = 12;
    t->f.travelled = 213.44;
    t->f.lead_in_s = 120.04;
    t->f.aos_offset_deg = 1.254;
    t->samples = 3;
    t->sample[0] = {250, 12345, 81, 1234, 50, 123};
    t->sample[1] = {750, 35999, -150, -12, 900, PASS_NO_ERROR};
    t->sample[2] = {4294967295u, 0, 9000, 3600, 0, 18000};
    return t;
}

// Each test gets a journal folder of its own, so files left by one test cannot change the passes
// or the next id that another one loads.
class PassFile : public testing::Test {
protected:
    char dir[64] = "/tmp/zendro-passfile-XXXXXX";

    void SetUp() override
    {
        ASSERT_NE(mkdtemp(dir), nullptr);
        station_reset();
        // Must follow mkdtemp, which replaces the X's in dir in place.
        snprintf(settings.journal_folder, sizeof settings.journal_folder, "%s", dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        // Removes whole trees, since the tests leave subfolders behind; the error_code form
        // reports a failure without throwing.
        std::filesystem::remove_all(dir, ec);
    }
    std::string samples(uint32_t id)
    {
        char name[32];
        // Pads the id to six digits: 12 gives /passes/pass_000012.csv.
        snprintf(name, sizeof name, "/passes/pass_%06u.csv", (unsigned)id);
        return dir + std::string(name);
    }
};

TEST(PassFileLine, FieldsAreQuotedAsRfc4180SaysAndNamesAreUtf8)
{
    struct {
        const char *name;  // Windows-1250
        const char *field;
    } cases[] = {
        {"NOAA 19 #33591", "NOAA 19 #33591"},
        {"SAT, B", "\"SAT, B\""},
        {"SAT \"A\"", "\"SAT \"\"A\"\"\""},
        {"TWO\r\nLINES", "\"TWO\r\nLINES\""},
        {"\xC8" "esk\xFD", "\xC4\x8C" "esk\xC3\xBD"},  // "Český"
    };
    for (auto &c : cases) {
        pass_track *t = new_track(7, c.name);
        char line[512];
        ASSERT_GT(passfile_line(&t->f, line, sizeof line), 0u);
        EXPECT_EQ(std::string(line), std::string("7,") + c.field +
                                         ",2026-12-25 10:15:03,2026-12-25 10:27:41,758.0,1516,2,1400,1200,0.9683,"
                                         "1.0000,1.82,5.20,42,30,12,213.4,120.0,1.25");
        delete t;
    }
}

TEST_F(PassFile, ASamplesFileReadsBackAsWritten)
{
    // The name holds a quote, a comma and a line break, so the reader cannot simply split the file
    // at line ends. The literal is broken after \xC8 because the hex escape would otherwise take
    // the "e" as another digit.
    pass_track *t = new_track(12, "SAT \"A\", \xC8" "esk\xFD\r\nX");
    ASSERT_EQ(passfile_write_samples(t), 1);
    pass_track *back = new pass_track();
    uint32_t next = 0;
    ASSERT_EQ(passfile_load(back, 1, &next), 1);
    // The next free id is one above the highest found, here 12 + 1.
    EXPECT_EQ(next, 13u);
    char a[512], b[512];
    // The figures are compared as formatted lines because the file holds them rounded: 0.96831
    // comes back as 0.9683 and would not equal the original. The samples below are whole numbers
    // and must match exactly.
    passfile_line(&t->f, a, sizeof a);
    passfile_line(&back->f, b, sizeof b);
    EXPECT_STREQ(a, b);
    EXPECT_STREQ(back->f.satellite, t->f.satellite);
    ASSERT_EQ(back->samples, 3u);
    for (int i = 0; i < 3; i++) {
        const pass_sample &x = t->sample[i], &y = back->sample[i];
        EXPECT_TRUE(x.t_ms == y.t_ms && x.sat_azim == y.sat_azim && x.sat_elev == y.sat_elev &&
                    x.ant_azim == y.ant_azim && x.ant_elev == y.ant_elev && x.error == y.error)
            << i;
    }
    delete t;
    delete back;
}

// Unknown figures stay unknown through the file.
TEST_F(PassFile, UnknownFiguresAreEmptyFieldsAndReadBackUnknown)
{
    pass_track *t = new_track(3, "SILENT");
    t->f.error_samples = t->f.status_blocks = 0;
    t->f.within_3 = t->f.within_10 = t->f.mean_error = t->f.max_error = t->f.travelled = NAN;
    t->f.lead_in_s = t->f.aos_offset_deg = NAN;
    t->f.starts_azim = t->f.starts_elev = PASS_UNKNOWN;
    t->samples = 0;
    ASSERT_EQ(passfile_write_samples(t), 1);
    EXPECT_EQ(file_text(samples(3)),
              std::string(passfile_header) + "\r\n" +
                  "3,SILENT,2026-12-25 10:15:03,2026-12-25 10:27:41,758.0,1516,2,0,0,,,,,,,,,,\r\n"
                  "t_s,satellite_azimuth,satellite_elevation,antenna_azimuth,antenna_elevation,error_deg\r\n");
    pass_track *back = new pass_track();
    uint32_t next;
    ASSERT_EQ(passfile_load(back, 1, &next), 1);
    EXPECT_TRUE(isnan(back->f.mean_error) && isnan(back->f.within_3) && isnan(back->f.travelled));
    EXPECT_TRUE(isnan(back->f.lead_in_s) && isnan(back->f.aos_offset_deg));
    EXPECT_EQ(back->f.starts_azim, PASS_UNKNOWN);
    delete t;
    delete back;
}

TEST_F(PassFile, FilesThatAreNotWholeSamplesFilesAreLeftOut)
{
    pass_track *t = new_track(1, "GOOD");
    ASSERT_EQ(passfile_write_samples(t), 1);
    std::string good = file_text(samples(1));
    // Holds both the month header and the pass's line, ending just before the line break that
    // leads to the samples' header.
    std::string line2 = good.substr(0, good.find("\r\nt_s"));
    struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"cut inside the quotes", good.substr(0, good.find("GOOD")) + "\"GOO"},
        {"cut before the samples' header", line2},
        {"another header", "id,name\r\n" + good.substr(good.find("\r\n") + 2)},
        {"a number that is none", good.substr(0, good.rfind("4294967.295")) + "x294967.295,0.00,90.00,360.0,0.0,\r\n"},
        {"an azimuth out of the sky", good + "1.000,400.00,1.00,1.0,1.0,\r\n"},
        {"a field too many", good + "1.000,1.00,1.00,1.0,1.0,,\r\n"},
        {"a quote inside a plain field", good + "1.0\"00,1.00,1.00,1.0,1.0,\r\n"},
        {"binary", std::string("\0\xff\xfe", 3) + good},
    };
    for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        SCOPED_TRACE(cases[i].what);
        pass_track *back = new pass_track();
        // The size is passed along because the binary case starts with a zero byte, where a C
        // string would end. One bad row after otherwise good ones refuses the whole file.
        EXPECT_EQ(passfile_parse(cases[i].text.data(), cases[i].text.size(), back), 0);
        delete back;
        // The bad files take ids 2 to 10, beside the good pass 1.
        ASSERT_TRUE(write_text(samples(i + 2), cases[i].text));
    }
    mkdir((std::string(dir) + "/passes/pass_000099.csv").c_str(), 0777);  // not a file at all
    pass_track *all = new pass_track[PASS_KEPT];
    uint32_t next = 0;
    ASSERT_EQ(passfile_load(all, PASS_KEPT, &next), 1);
    EXPECT_STREQ(all[0].f.satellite, "GOOD");
    // Only one pass loads, yet the next id is 100: names count even when their content is refused
    // or, like 99, they are folders, so a new pass does not take a number already in use.
    EXPECT_EQ(next, 100u);
    delete[] all;
    delete t;
}

TEST_F(PassFile, TheMonthFileGetsItsHeaderOnceAndALineAPass)
{
    for (uint32_t id = 1; id <= 2; id++) {
        pass_track *t = new_track(id, "NOAA 19");
        ASSERT_EQ(passfile_append(&t->f), 1);
        delete t;
    }
    std::string text = file_text(std::string(dir) + "/2026/2026_12_passes.csv");
    std::string line = ",NOAA 19,2026-12-25 10:15:03,2026-12-25 10:27:41,758.0,1516,2,1400,1200,0.9683,1.0000,1.82,"
                       "5.20,42,30,12,213.4";
    EXPECT_EQ(text, std::string(passfile_header) + "\r\n1" + line + ",120.0,1.25\r\n2" + line + ",120.0,1.25\r\n");
    // A pass without a time of its own has no month: it is lost, not filed anywhere.
    pass_track *t = new_track(3, "NOAA 19");
    t->f.aos[0] = 0;
    EXPECT_EQ(passfile_append(&t->f), 0);
    delete t;
}

// The files of a console that timed a pass from its first record have no
// lead-in columns: their samples files still load, with the lead-in unknown,
// and their month file keeps its shape.
TEST_F(PassFile, FilesWithoutTheLeadInColumnsStillLoadAndKeepTheirShape)
{
    std::string header = std::string(passfile_header);
    header = header.substr(0, header.find(",lead_in_s"));
    std::string old_line = "4,NOAA 18,2026-12-25 10:15:03,2026-12-25 10:27:41,758.0,1516,2,1400,1200,0.9683,1.0000,"
                           "1.82,5.20,42,30,12,213.4\r\n";
    mkdir((std::string(dir) + "/passes").c_str(), 0777);
    ASSERT_TRUE(write_text(samples(4), header + "\r\n" + old_line +
                                           "t_s,satellite_azimuth,satellite_elevation,antenna_azimuth,"
                                           "antenna_elevation,error_deg\r\n0.250,123.45,0.81,123.4,5.0,1.23\r\n"));
    pass_track *back = new pass_track();
    uint32_t next = 0;
    ASSERT_EQ(passfile_load(back, 1, &next), 1);
    EXPECT_EQ(back->f.id, 4u);
    EXPECT_EQ(back->samples, 1u);
    EXPECT_NEAR(back->f.travelled, 213.4, 1e-9);
    EXPECT_TRUE(isnan(back->f.lead_in_s) && isnan(back->f.aos_offset_deg));
    delete back;

    std::string month = std::string(dir) + "/2026/2026_12_passes.csv";
    mkdir((std::string(dir) + "/2026").c_str(), 0777);
    ASSERT_TRUE(write_text(month, header + "\r\n" + old_line));
    pass_track *t = new_track(5, "NOAA 19");
    ASSERT_EQ(passfile_append(&t->f), 1);
    EXPECT_EQ(file_text(month), header + "\r\n" + old_line +
                                    "5,NOAA 19,2026-12-25 10:15:03,2026-12-25 10:27:41,758.0,1516,2,1400,1200,0.9683,"
                                    "1.0000,1.82,5.20,42,30,12,213.4\r\n");
    delete t;
}

// Whatever waits at the temporary file's place (a pipe left there, a link) is
// replaced, never written through: a pipe without a reader would hold up the
// user-interface thread for good.
TEST_F(PassFile, ASamplesFileIsWrittenOverAPipeInItsTemporaryPlace)
{
    pass_track *t = new_track(7, "NOAA 19");
    std::filesystem::create_directories(std::string(dir) + "/passes");
    std::string temporary = samples(7) + ".tmp";
    ASSERT_EQ(mkfifo(temporary.c_str(), 0666), 0);
    auto done = std::async(std::launch::async, [t] { return passfile_write_samples(t); });
    int released = -1;
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        released = open(temporary.c_str(), O_RDONLY | O_NONBLOCK);  // lets the write go on, so the test ends
    EXPECT_EQ(released, -1) << "the write waited on the pipe";
    EXPECT_EQ(done.get(), 1);
    if (released >= 0)
        close(released);
    struct stat st;
    ASSERT_EQ(stat(samples(7).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    pass_track *back = new pass_track();
    std::string text = file_text(samples(7));
    EXPECT_EQ(passfile_parse(text.data(), text.size(), back), 1);
    delete back;
    delete t;
}

// The numbers go on above the month file's lines, which hold those of passes
// whose samples were not written; a line that is not a pass's gives none.
TEST_F(PassFile, TheNextIdIsAboveTheMonthFilesLinesToo)
{
    struct tm t = test_december_time(25, 0, 0, 0);
    clock_set_local(&t);
    std::filesystem::create_directories(std::string(dir) + "/2026");
    // A line longer than any of ours: read from the middle, its pieces would give numbers above 7.
    std::string long_line = "x";
    for (int i = 0; i < 3000; i++)
        long_line += "9999,";
    std::string month = std::string(passfile_header) + "\r\n7,NOAA 19,\r\n4294967295,edited by hand\r\n" +
                        long_line + "\r\n";
    ASSERT_TRUE(write_text(std::string(dir) + "/2026/2026_12_passes.csv", month));
    pass_track *all = new pass_track[PASS_KEPT];
    uint32_t next = 0;
    EXPECT_EQ(passfile_load(all, PASS_KEPT, &next), 0);
    EXPECT_EQ(next, 8u);
    delete[] all;
    clock_release();
}

// A name with a line break and a comma is a quoted field of one record: its
// second line is no pass of its own, so the numbers go on from the real ids,
// restart after restart, and no samples file is written over.
TEST_F(PassFile, ANameWithALineBreakGivesNoIdOfItsOwn)
{
    struct tm t = test_december_time(25, 0, 0, 0);
    clock_set_local(&t);
    const char *names[] = {"EVIL\r\n999999999,X", "EVIL\r\n\"12\",\r\n888888888,\"\r\n", "NOAA 19"};
    uint32_t id = 5;
    for (const char *name : names) {
        SCOPED_TRACE(name);
        pass_track *p = new_track(id, name);
        ASSERT_EQ(passfile_append(&p->f), 1);
        // The month file holds the number of a pass whose samples are not written.
        if (id != 6) {
            ASSERT_EQ(passfile_write_samples(p), 1);
        }
        delete p;
        pass_track *all = new pass_track[PASS_KEPT];
        uint32_t next = 0;
        EXPECT_EQ(passfile_load(all, PASS_KEPT, &next), id == 7 ? 2 : 1);
        EXPECT_EQ(next, id + 1);
        EXPECT_STREQ(all[0].f.satellite, names[0]);
        delete[] all;
        id = next;
    }
    clock_release();
}

// Links planted in the journal folder are never followed: a month file's
// link is neither written through nor read, nor a samples file's.
TEST_F(PassFile, LinksInTheFolderAreNotFollowed)
{
    std::string target = std::string(dir) + "/target";
    ASSERT_TRUE(write_text(target, "keep"));
    std::filesystem::create_directories(std::string(dir) + "/2026");
    std::string month = std::string(dir) + "/2026/2026_12_passes.csv";
    ASSERT_EQ(symlink(target.c_str(), month.c_str()), 0);
    pass_track *t = new_track(3, "NOAA 19");
    EXPECT_EQ(passfile_append(&t->f), 0);
    EXPECT_EQ(file_text(target), "keep");
    // The station page's commands go in a file of the same kind beside it.
    std::string commands = std::string(dir) + "/2026/2026_12_commands.csv";
    ASSERT_EQ(symlink(target.c_str(), commands.c_str()), 0);
    command_entry e = {1798200000, "op", "127.0.0.1", "park", "", "ok"};  // 2026-12-25 12:00 UTC
    EXPECT_EQ(commandfile_append(&e), 0);
    EXPECT_EQ(file_text(target), "keep");

    // A link to a good samples file and a month file of high numbers.
    std::string far = std::string(dir) + "/far.csv";
    ASSERT_EQ(passfile_write_samples(t), 1);
    ASSERT_EQ(rename(samples(3).c_str(), far.c_str()), 0);
    ASSERT_EQ(symlink(far.c_str(), samples(4).c_str()), 0);
    ASSERT_TRUE(write_text(target, std::string(passfile_header) + "\r\n77,X,\r\n"));
    struct tm when = test_december_time(25, 0, 0, 0);
    clock_set_local(&when);
    pass_track *all = new pass_track[PASS_KEPT];
    uint32_t next = 0;
    EXPECT_EQ(passfile_load(all, PASS_KEPT, &next), 0);
    EXPECT_EQ(next, 5u);
    delete[] all;
    delete t;
    clock_release();
}

}  // namespace
