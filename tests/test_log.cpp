// The log: order, the CR LF file format, truncation, long messages, and writes that fail.
#include "base/log.h"
#include "tests/scratch_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

class LogTest : public testing::Test {
protected:
    char dir[64] = "/tmp/zendro-log-XXXXXX";
    std::string path;

    void SetUp() override
    {
        path = scratch_open(dir);
        ASSERT_FALSE(path.empty());
    }
    void TearDown() override
    {
        scratch_close(dir);
    }
    // Gives the file's bytes as they are on disk: binary mode keeps CR LF visible, and "<missing>"
    // tells a file that cannot be opened from an empty one.
    std::string file()
    {
        std::string s;
        FILE *f = fopen(path.c_str(), "rb");
        if (!f)
            return "<missing>";
        // An int, because a char could not tell EOF from a byte 0xFF.
        int c;
        while ((c = fgetc(f)) != EOF)
            s += (char)c;
        fclose(f);
        return s;
    }
};

TEST_F(LogTest, QueuedMessagesReachTheFileInOrderWithCrLf)
{
    log_truncate();
    log_printf("A: %d\n", 1);
    log_printf("B: no line end");
    log_printf(" runs on\n");
    // Messages wait in memory until a flush, so the truncated file is still empty here.
    EXPECT_EQ(file(), "");
    log_flush();
    EXPECT_EQ(file(), "A: 1\r\nB: no line end runs on\r\n");
}

TEST_F(LogTest, TruncateEmptiesTheOldLogAndADeletedLogIsCreatedAgain)
{
    log_printf("old\n");
    log_flush();
    log_truncate();
    EXPECT_EQ(file(), "");
    log_printf("first\n");
    log_flush();
    // The file goes away between two writes, so the next one has to create it again. log_close,
    // with no flush before it, must write what is still queued.
    unlink(path.c_str());
    log_printf("second\n");
    log_close();
    EXPECT_EQ(file(), "second\r\n");
}

TEST_F(LogTest, LongMessageIsCutAndKeepsItsLineEnd)
{
    log_truncate();
    std::string url(2000, 'u');
    log_printf("WEB 10:00:00: \"%s\"\n", url.c_str());
    log_printf("next\n");
    log_flush();
    std::string s = file();
    // With LOG_MESSAGE_MAX at 499, the cut message is 498 bytes and its line feed. The file's CR
    // adds one, making 500, and "next" with CR LF adds 6, so 506 in all.
    ASSERT_EQ(s.size(), (size_t)LOG_MESSAGE_MAX + 1 + 6);  // 498 bytes, CR LF, "next" CR LF
    EXPECT_EQ(s.substr(0, 15), "WEB 10:00:00: \"");
    EXPECT_EQ(s.substr(LOG_MESSAGE_MAX - 1), "\r\nnext\r\n");
}

TEST_F(LogTest, UnwritableFileLosesTheMessageOnly)
{
    log_set_path("/nonexistent-folder/Zendro.log");
    log_printf("lost\n");
    log_flush();
    log_set_path(path.c_str());
    log_truncate();
    log_printf("kept\n");
    log_flush();
    // The loss is reported ahead of the first message that can be written again, and the
    // log_truncate in between does not clear the pending count.
    EXPECT_EQ(file(), "LOG: 1 zprav nezapsano (chyba zapisu do souboru).\r\nkept\r\n");
    EXPECT_EQ(log_lost_total(), 1u);
}

// A file size limit (the disk full alike): a message that does not fit whole
// leaves nothing of itself, and the log resumes, with the count, once there is room.
TEST_F(LogTest, AWriteCutShortIsTakenBackAndTheLogResumesWithTheCount)
{
    log_truncate();
    log_printf("before\n");
    log_flush();
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error the log can handle.
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // "before" and CR LF take 8 of the 40 bytes, leaving 32: too few for the 150 x's, and too few
    // for the 51 bytes of the count line. Only the soft limit is lowered, so it can be raised
    // again.
    small.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    log_printf("%s\n", std::string(150, 'x').c_str());
    log_printf("short\n");  // would fit, but the count must come first and does not
    log_flush();
    std::string during = file();
    // Limit and signal action belong to the whole process, so both are restored before the checks.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(during, "before\r\n");
    EXPECT_EQ(log_lost_total(), 2u);
    log_printf("after\n");
    log_flush();
    EXPECT_EQ(file(), "before\r\nLOG: 2 zprav nezapsano (chyba zapisu do souboru).\r\nafter\r\n");
    EXPECT_EQ(log_lost_total(), 2u) << "the total stays when the count is written";
}

TEST_F(LogTest, RecentLinesKeepTheLastFiftyAsTheFileShowsThem)
{
    static char lines[LOG_RECENT_LINES][LOG_LINE_SIZE];
    EXPECT_EQ(log_recent(lines), 0);
    log_printf("B: no line end");
    // The first line is completed and a second one opened. Both are seen without a flush, the open
    // one as it stands so far.
    log_printf(" runs on\nC: ");
    ASSERT_EQ(log_recent(lines), 2);
    EXPECT_STREQ(lines[0], "B: no line end runs on");
    EXPECT_STREQ(lines[1], "C: ");
    log_printf("done\n");
    for (int i = 0; i < 60; i++)
        log_printf("line %d\n", i);
    ASSERT_EQ(log_recent(lines), LOG_RECENT_LINES);
    EXPECT_STREQ(lines[0], "line 10");
    EXPECT_STREQ(lines[LOG_RECENT_LINES - 1], "line 59");
    log_printf("partial");
    ASSERT_EQ(log_recent(lines), LOG_RECENT_LINES);
    EXPECT_STREQ(lines[0], "line 11");
    EXPECT_STREQ(lines[LOG_RECENT_LINES - 1], "partial");
    std::string url(2000, 'u');
    log_printf("\n%s\n", url.c_str());  // cut by the log itself at 499 bytes
    log_recent(lines);
    // The leading line feed, which ends "partial", and the closing one both count towards the 499
    // bytes, which leaves 497 u's.
    EXPECT_EQ(strlen(lines[LOG_RECENT_LINES - 1]), (size_t)LOG_MESSAGE_MAX - 2);
    log_flush();
    log_init();
    EXPECT_EQ(log_recent(lines), 0);
}
