// The command line: a table of command lines with the settings each gives and
// the exact log lines it leaves.
#include "app/cmdline.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "app/log.h"
#include "app/station.h"
#include "file_text.h"

class CmdlineTest : public testing::Test {
protected:
    char dir[64] = "/tmp/zendro-cmdline-XXXXXX";
    std::string log_path;

    void SetUp() override
    {
        ASSERT_NE(mkdtemp(dir), nullptr);
        station_reset();
        log_path = std::string(dir) + "/Zendro.log";
        log_set_path(log_path.c_str());
        log_init();
    }
    void TearDown() override
    {
        log_set_path("Zendro.log");
        unlink(log_path.c_str());
        rmdir(dir);
    }
    // What was logged since the last call.
    std::string logged()
    {
        log_flush();
        std::string s = file_text(log_path);
        unlink(log_path.c_str());
        return s == "<missing>" ? "" : s;
    }
};

static const char BAD_CHAR[] = "MAIN: Chybný znak v parametrech programu.\r\n";

TEST_F(CmdlineTest, TableOfCommandLines)
{
    std::string bad2 = std::string(BAD_CHAR) + BAD_CHAR;
    struct {
        std::string line;
        int ok;
        int port, hysteresis, timeout;  // hysteresis and timeout 0: not given
        std::string folder, device, socket;
        std::string log;
    } cases[] = {
        {"", 1, 2, 0, 0, "", "", "", ""},
        {"/C3 /H15 /T60 /PD:\\journal", 1, 3, 15, 60, "D:\\journal", "", "", ""},
        {"/c5 /h999 /t9999", 1, 5, 999, 9999, "", "", "", ""},
        {"/C1 /H1 /T1", 1, 1, 1, 1, "", "", "", ""},
        {"   /C7   ", 1, 7, 0, 0, "", "", "", ""},
        {"/C3 /C4", 1, 4, 0, 0, "", "", "", ""},
        {"/C3x", 1, 3, 0, 0, "", "", "", BAD_CHAR},
        {"/X", 1, 2, 0, 0, "", "", "", BAD_CHAR},
        {"x/C9", 1, 9, 0, 0, "", "", "", BAD_CHAR},
        {"/H 15", 1, 2, 15, 0, "", "", "", bad2},
        {"/H\t15", 1, 2, 15, 0, "", "", "", std::string(BAD_CHAR) + bad2},
        {"/H+15", 1, 2, 15, 0, "", "", "", std::string(BAD_CHAR) + bad2},
        {"/C3 /", 1, 3, 0, 0, "", "", "", ""},
        {"/", 1, 2, 0, 0, "", "", "", ""},
        {"//C3", 1, 3, 0, 0, "", "", "", ""},
        {"/P /C3", 1, 3, 0, 0, "", "", "", ""},
        {"/Pa\"b\" /pc:\\x", 1, 2, 0, 0, "c:\\x", "", "", ""},
        {"/Pjournal/C4", 1, 2, 0, 0, "journal/C4", "", "", ""},
        {"/D/dev/pts/7 /S/run/x.sock", 1, 2, 0, 0, "", "/dev/pts/7", "/run/x.sock", ""},
        {"/d/dev/ttyUSB0 /C5", 1, 5, 0, 0, "", "/dev/ttyUSB0", "", ""},
        {"/Pa\tb", 1, 2, 0, 0, "a\tb", "", "", ""},
        {"/C100", 0, 2, 0, 0, "", "", "", "MAIN: Chybná hodnota čísla sériového portu.\r\n"},
        {"/C0", 0, 2, 0, 0, "", "", "", "MAIN: Chybná hodnota čísla sériového portu.\r\n"},
        {"/C-3", 0, 2, 0, 0, "", "", "", "MAIN: Chybná hodnota čísla sériového portu.\r\n"},
        {"/C4294967299", 0, 2, 0, 0, "", "", "", "MAIN: Chybná hodnota čísla sériového portu.\r\n"},
        {"/Cx", 0, 2, 0, 0, "", "", "", "MAIN: Chybné určené sériového portu.\r\n"},
        {"/C", 0, 2, 0, 0, "", "", "", "MAIN: Chybné určené sériového portu.\r\n"},
        {"/H0", 0, 2, 0, 0, "", "", "", "MAIN: Chybná hodnota hystereze antény.\r\n"},
        {"/H1000", 0, 2, 0, 0, "", "", "", "MAIN: Chybná hodnota hystereze antény.\r\n"},
        {"/Hx", 0, 2, 0, 0, "", "", "", "MAIN: Chybné určení hystereze antény.\r\n"},
        {"/H- 5", 0, 2, 0, 0, "", "", "", "MAIN: Chybné určení hystereze antény.\r\n"},
        {"/T0", 0, 2, 0, 0, "", "", "", "MAIN: Chybná hodnota timeoutu SAFE režimu.\r\n"},
        {"/T10000", 0, 2, 0, 0, "", "", "", "MAIN: Chybná hodnota timeoutu SAFE režimu.\r\n"},
        {"/T", 0, 2, 0, 0, "", "", "", "MAIN: Chybné určení timeoutu SAFE režimu.\r\n"},
        // Parsing stops at the first bad value: what came before stays, nothing after is read.
        {"q /C5 /H0 /T7 /Px", 0, 5, 0, 0, "", "", "", std::string(BAD_CHAR) + "MAIN: Chybná hodnota hystereze antény.\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("command line \"" + c.line + "\"");
        station_reset();
        strcpy(settings.journal_folder, "old");
        EXPECT_EQ(cmdline_parse(c.line.c_str()), c.ok);
        EXPECT_EQ(settings.port, c.port);
        EXPECT_EQ(settings.hysteresis, c.hysteresis);
        EXPECT_EQ(settings.safe_timeout, c.timeout);
        EXPECT_EQ(std::string(settings.journal_folder), c.folder);
        EXPECT_EQ(std::string(settings.device), c.device);
        EXPECT_EQ(std::string(settings.socket_path), c.socket);
        EXPECT_EQ(logged(), c.log);
    }
}

TEST_F(CmdlineTest, AValueLongerThanItsSettingIsRefusedWhole)
{
    struct {
        char letter;
        char *setting;
        size_t size;
    } cases[] = {
        {'P', settings.journal_folder, sizeof settings.journal_folder},
        {'D', settings.device, sizeof settings.device},
        {'S', settings.socket_path, sizeof settings.socket_path},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.letter);
        std::string fits(c.size - 1, 'a'), too_long(c.size, 'a');

        station_reset();
        EXPECT_EQ(cmdline_parse(("/" + std::string(1, c.letter) + fits + " /C9").c_str()), 1);
        EXPECT_EQ(std::string(c.setting), fits);
        EXPECT_EQ(settings.port, 9);
        EXPECT_EQ(logged(), "");

        station_reset();
        EXPECT_EQ(cmdline_parse(("/C9 /" + std::string(1, c.letter) + too_long + " /C3").c_str()), 0);
        EXPECT_EQ(std::string(c.setting), "");
        EXPECT_EQ(settings.port, 9);
        EXPECT_EQ(logged(), "MAIN: Příliš dlouhá hodnota parametru /" + std::string(1, c.letter) +
                                " (nejvýše " + std::to_string(c.size - 1) + " znaků).\r\n");
    }
}

TEST_F(CmdlineTest, NullLineIsTheEmptyCommandLine)
{
    settings.port = 50;
    EXPECT_EQ(cmdline_parse(nullptr), 1);
    EXPECT_EQ(settings.port, 2);
    EXPECT_EQ(logged(), "");
}

TEST_F(CmdlineTest, TheNetworkRotatorOptionTakesAPortOrAnAddressAndAPort)
{
    const std::string refused = "MAIN: Chybná hodnota parametru /R (port, adresa:port nebo [IPv6]:port).\r\n";
    struct {
        const char *line;
        int ok;
        const char *text;  // the address in force, "" when off
    } cases[] = {
        {"", 1, ""},
        {"/R4533", 1, "127.0.0.1:4533"},
        {"/r0", 1, "127.0.0.1:0"},
        {"/R0.0.0.0:4533", 1, "0.0.0.0:4533"},
        {"/R[::1]:4533", 1, "[::1]:4533"},
        {"/R[::]:65535", 1, "[::]:65535"},
        {"/R1 /R2", 1, "127.0.0.1:2"},
        {"/R4533 /C3", 1, "127.0.0.1:4533"},
        {"/R", 0, ""},
        {"/R65536", 0, ""},
        {"/R-1", 0, ""},
        {"/R+4533", 0, ""},
        {"/Rabc", 0, ""},
        {"/R123456", 0, ""},
        {"/Rlocalhost:4533", 0, ""},
        {"/R127.0.0.1:", 0, ""},
        {"/R127.0.0.1", 0, ""},
        {"/R:4533", 0, ""},
        {"/R1.2.3:4533", 0, ""},
        {"/R::1:4533", 0, ""},
        {"/R[::1]", 0, ""},
        {"/R[::1:4533", 0, ""},
        {"/R[127.0.0.1]:4533", 0, ""},
        {"/R[::1]x:4533", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        settings.rotctl.given = 0;
        EXPECT_EQ(cmdline_parse(c.line), c.ok);
        EXPECT_EQ(logged(), c.ok ? "" : refused);
        if (c.ok) {
            EXPECT_EQ(settings.rotctl.given, c.text[0] != 0);
            EXPECT_STREQ(settings.rotctl.given ? settings.rotctl.text : "", c.text);
        }
    }
}
