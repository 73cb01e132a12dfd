// WebReport.cfg: entries in file order, every message with its line number, and
// the entries before a bad line kept.
#include "config/web_config.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "base/station.h"
#include "tests/scratch_folder.h"
#include "tests/web_test_server.h"

// Each test writes a WebReport.cfg into a scratch folder, has web_config_load read it, and
// compares the global list and the whole log text with exact expectations. The loader finds the
// file through settings.program_folder, which SetUp points at the scratch folder before a test
// runs. List, settings and log are shared state, so the list is reset on both sides of a test and
// the log is emptied before it. A test that loads several files in a row has to empty the log
// itself between them.
class WebConfigTest : public testing::Test {
protected:
    char dir[64] = "/tmp/zendro-webcfg-XXXXXX";
    std::string cfg_path, log_path;

    void SetUp() override
    {
        station_reset();
        web_config_reset();
        log_path = scratch_open(dir);
        ASSERT_FALSE(log_path.empty());
        strcpy(settings.program_folder, dir);
        cfg_path = std::string(dir) + "/WebReport.cfg";
        // Tests compare the whole log, even with "", so anything logged while setting up has to go
        // first.
        log_truncate();
    }
    void TearDown() override
    {
        web_config_reset();
        scratch_close(dir);
    }
    void write_cfg(const std::string &text)
    {
        // A failed ASSERT_NE leaves only this helper; the calling test runs on.
        FILE *f = fopen(cfg_path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    std::string logged()
    {
        return scratch_log_text(log_path);
    }
    // Flattens the list to "PERIODA_1,PERIODA_2,template" strings, so one comparison checks
    // values, order and count. An empty template leaves the last comma, as in "5,7,".
    static std::vector<std::string> entries()
    {
        std::vector<std::string> out;
        for (web_config_entry *e = web_config_list; e; e = e->next)
            out.push_back(std::to_string(e->PERIODA_1) + "," + std::to_string(e->PERIODA_2) + "," + e->templ);
        return out;
    }
};

TEST_F(WebConfigTest, AGoodFileGivesEveryEntryInOrder)
{
    // Mixes CRLF and LF endings, indented comments, the key in three spellings, a plus sign and
    // text after the closing quote. In the second entry \" does not end the text, and its
    // backslash stays in the stored template.
    write_cfg("; web reports\r\n"
              "\r\n"
              "   // two slashes\r\n"
              "URL = 600, 60, \"http://h/a?t=#TEPLOTA#\"\r\n"
              "url=1,86400,\"http://h/b?q=\\\"x\\\"\" anything after the quote\n"
              "\tUrL\t=\t+5 ,\t7 , \"\"\n");
    EXPECT_EQ(web_config_load(), 1);
    EXPECT_EQ(logged(), "");
    std::vector<std::string> want = {"600,60,http://h/a?t=#TEPLOTA#", "1,86400,http://h/b?q=\\\"x\\\"", "5,7,"};
    EXPECT_EQ(entries(), want);

    EXPECT_EQ(web_config_load(), 1);  // a second reading replaces the list
    EXPECT_EQ(entries().size(), 3u);
}

TEST_F(WebConfigTest, EmptyOrCommentOnlyFilesGiveNoEntries)
{
    for (const char *text : {"", "\n\n", "; only\n// comments\n"}) {
        write_cfg(text);
        // A file without entries still counts as a successful load: 1 with a null list.
        EXPECT_EQ(web_config_load(), 1);
        EXPECT_EQ(web_config_list, nullptr);
    }
    EXPECT_EQ(logged(), "");
}

TEST_F(WebConfigTest, AMissingFileIsReportedWithItsPath)
{
    // No write_cfg came before, so the new folder holds no such file.
    EXPECT_EQ(web_config_load(), 0);
    EXPECT_EQ(web_config_list, nullptr);
    EXPECT_EQ(logged(), "MAIN: nemohu otevřít WEB konfigurační soubor, nebudou probíhat hlášení na WWW \"" +
                            cfg_path + "\".\r\n");
}

TEST_F(WebConfigTest, TheFirstBadLineStopsTheReadingWithItsMessage)
{
    const std::string good = "URL = 600, 60, \"http://h/ok\"\n";
    // Rows follow the order of the checks: word, '=', PERIODA_1, comma, PERIODA_2, comma, quoted
    // text. "URLS" is an unknown word, but "URL1" ends its word at the digit and lacks the '='.
    // "-60" is a number out of range while "- 1" is no number; 12.5 reads as 12 and fails at the
    // dot.
    const struct {
        const char *bad;
        const char *message;
    } cases[] = {
        {"LIMIT = 1, 1, \"x\"", "WEBCFG: neznámé slovo na řídku %d\n"},
        {"URLS = 1, 1, \"x\"", "WEBCFG: neznámé slovo na řídku %d\n"},
        {"URL 1, 1, \"x\"", "WEBCFG: '=' očekáváno na řádku %d\n"},
        {"URL1 = 1, 1, \"x\"", "WEBCFG: '=' očekáváno na řádku %d\n"},
        {"URL = x, 1, \"x\"", "WEBCFG: chybná hodnota PERIODA_1 na řádku %d\n"},
        {"URL = - 1, 1, \"x\"", "WEBCFG: chybná hodnota PERIODA_1 na řádku %d\n"},
        {"URL = 99999999999999999999, 1, \"x\"", "WEBCFG: chybná hodnota PERIODA_1 na řádku %d\n"},
        {"URL = 0, 10, \"x\"", "WEBCFG: hodnota PERIODA_1 je mimo rozsah na řádku %d\n"},
        {"URL = 86401, 10, \"x\"", "WEBCFG: hodnota PERIODA_1 je mimo rozsah na řádku %d\n"},
        {"URL = -60, 10, \"x\"", "WEBCFG: hodnota PERIODA_1 je mimo rozsah na řádku %d\n"},
        {"URL = 10 60, \"x\"", "WEBCFG: očekává se čárka na řádku %d\n"},
        {"URL = 12.5, 60, \"x\"", "WEBCFG: očekává se čárka na řádku %d\n"},
        {"URL = 10, y, \"x\"", "WEBCFG: chybná hodnota PERIODA_2 na řádku %d\n"},
        {"URL = 10, 86401, \"x\"", "WEBCFG: hodnota PERIODA_2 je mimo rozsah na řádku %d\n"},
        {"URL = 10, 0, \"x\"", "WEBCFG: hodnota PERIODA_2 je mimo rozsah na řádku %d\n"},
        {"URL = 10, 60 \"x\"", "WEBCFG: očekává se čárka na řádku %d\n"},
        {"URL = 10, 60, x", "WEBCFG: očekává se text url v uvozovkách na řádku %d\n"},
        {"URL = 10, 60,", "WEBCFG: očekává se text url v uvozovkách na řádku %d\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bad);
        log_truncate();
        // The bad statement is the fourth physical line: comments and blanks count.
        write_cfg(good + "; comment\n\n" + c.bad + "\n" + good);
        EXPECT_EQ(web_config_load(), 0);
        char want[200];
        snprintf(want, sizeof want, c.message, 4);
        std::string line = want;
        // The log ends its lines with CRLF, so the "\r" goes in before the final "\n" of the
        // expected text.
        line.insert(line.size() - 1, "\r");
        EXPECT_EQ(logged(), line);
        // One entry, not two: the good line after the bad one is never read.
        EXPECT_EQ(entries(), std::vector<std::string>{"600,60,http://h/ok"});
    }
}

TEST_F(WebConfigTest, BinaryGarbageIsRejectedWithoutHarm)
{
    std::string junk = "URL = 1, 1, \"";
    // Zero is left out, but byte 10 is among these and ends the first line before any closing
    // quote.
    for (int i = 1; i < 256; i++)
        junk += (char)i;
    write_cfg(junk + "\n" + std::string(3000, 'U') + "\n");
    web_config_load();
    EXPECT_NE(logged().find("WEBCFG: "), std::string::npos);
}
