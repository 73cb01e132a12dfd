// The command line: a table of command lines with the settings each gives and
// the exact log lines it leaves.
#include "app/cmdline.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/log.h"
#include "base/station.h"
#include "file_text.h"
#include "tests/scratch_folder.h"

// Runs command lines through the parser and compares the global settings it fills and the exact
// text it logs. Most tests are tables whose rows follow one order: put the settings into a known
// state, parse, compare the settings, then take the log, which also empties it for the next row.
// Several rows plant a leftover value first, to show that a parse clears what an earlier one set.
// The informational words --help and --version print to a stream instead and are tested without
// the fixture.
class CmdlineTest : public testing::Test {
protected:
    char dir[64] = "/tmp/zendro-cmdline-XXXXXX";
    // Filled by scratch_open in SetUp; an empty path means that the folder could not be made, and
    // the test body is then not run.
    std::string log_path;

    void SetUp() override
    {
        log_path = scratch_open(dir);
        ASSERT_FALSE(log_path.empty());
        station_reset();
    }
    void TearDown() override
    {
        scratch_close(dir);
    }
    // What was logged since the last call.
    std::string logged()
    {
        // Taking the file away makes each call answer for one row alone, and a row that logs
        // nothing gives an empty string. A row that skipped this call would leave its lines to the
        // next one.
        return scratch_log_taken(log_path);
    }
};

// Logged once for each character that selects nothing, so expected logs repeat it as often as
// there are stray characters.
static const char BAD_CHAR[] = "MAIN: Chybný znak v parametrech programu.\r\n";

TEST_F(CmdlineTest, TableOfCommandLines)
{
    // For "/H 15": the number is accepted across the blank, but scanning goes on right behind the
    // letter, so the 1 and the 5 are met again as stray characters. A tab or a plus sign in place
    // of the blank is itself a third one.
    std::string bad2 = std::string(BAD_CHAR) + BAD_CHAR;
    // Where an option is repeated, the last one counts. A number ends at the first character that
    // is not a digit, whereas a path runs to the next space: "/Pjournal/C4" is one folder name and
    // sets no port, and a tab inside a path stays part of it.
    struct {
        std::string line;
        // 0 when a value was refused. Stray characters alone are logged but leave the answer at 1.
        int ok;
        // Without a /C option the port is 2, also after a refused value.
        int port, hysteresis, timeout;  // hysteresis and timeout 0: not given
        std::string folder, device, socket;
        // A number outside its range and a value that is no number have different messages.
        // "/C4294967299" is 2^32 + 3 and must be refused as out of range; cut to 32 bits it would
        // pass as port 3.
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
        // Planted after the reset, so that an empty folder in the result proves that the parse
        // itself cleared it.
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
    // The pointers lead into the global settings, so each row reads its result through them after
    // the parse.
    struct {
        char letter;
        char *setting;
        // Includes the terminating null, so the longest value accepted has size - 1 characters.
        size_t size;
        int names;  // a list of host names, each at most 253 characters
    } cases[] = {
        {'P', settings.journal_folder, sizeof settings.journal_folder, 0},
        {'D', settings.device, sizeof settings.device, 0},
        {'S', settings.socket_path, sizeof settings.socket_path, 0},
        {'A', settings.page_hosts, sizeof settings.page_hosts, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.letter);
        // The two values lie on either side of the limit, one character apart.
        std::string fits(c.size - 1, 'a'), too_long(c.size, 'a');
        // Commas at index 99, 199 and so on cut the host list into names of 99 characters, below
        // the limit for one name, so that the total length is what decides. For the other settings
        // the condition on c.names skips the loop.
        for (size_t i = 99; c.names && i < fits.size(); i += 100)
            fits[i] = too_long[i] = ',';

        station_reset();
        // The /C9 behind the value shows that parsing goes on properly after one that fills its
        // setting completely.
        EXPECT_EQ(cmdline_parse(("/" + std::string(1, c.letter) + fits + " /C9").c_str()), 1);
        EXPECT_EQ(std::string(c.setting), fits);
        EXPECT_EQ(settings.port, 9);
        EXPECT_EQ(logged(), "");

        station_reset();
        // The port given before the refused value stays at 9, and the /C3 behind it is not read.
        EXPECT_EQ(cmdline_parse(("/C9 /" + std::string(1, c.letter) + too_long + " /C3").c_str()), 0);
        // Nothing of the value may be stored, not even the part that would have fitted.
        EXPECT_EQ(std::string(c.setting), "");
        EXPECT_EQ(settings.port, 9);
        EXPECT_EQ(logged(), "MAIN: Příliš dlouhá hodnota parametru /" + std::string(1, c.letter) +
                                " (nejvýše " + std::to_string(c.size - 1) + " znaků).\r\n");
    }
}

TEST_F(CmdlineTest, StationPageAddress)
{
    const std::string bad = "MAIN: Chybná adresa stránky stanice /W (port nebo adresa:port).\r\n";
    struct {
        std::string line;
        int ok, enabled;
        std::string address;
        std::string log;
    } cases[] = {
        {"/C3", 1, 0, "", ""},
        {"/W8080", 1, 1, "127.0.0.1:8080", ""},
        {"/w0.0.0.0:80 /C4", 1, 1, "0.0.0.0:80", ""},
        {"/W[::1]:0", 1, 1, "[::1]:0", ""},
        {"/W1 /W2", 1, 1, "127.0.0.1:2", ""},
        {"/W", 0, 0, "", bad},
        {"/W 8080", 0, 0, "", bad},
        {"/W65536", 0, 0, "", bad},
        {"/Whost:80", 0, 0, "", bad},
        {"/W" + std::string(80, '1'), 0, 0, "", "MAIN: Příliš dlouhá hodnota parametru /W (nejvýše 71 znaků).\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        station_reset();
        // Makes the option look given already; the rows that expect 0 show that each parse
        // switches it off first.
        settings.page.given = 1;
        EXPECT_EQ(cmdline_parse(c.line.c_str()), c.ok);
        EXPECT_EQ(settings.page.given, c.enabled);
        // The text counts only while the option is given, so it is not compared otherwise.
        if (c.enabled) {
            EXPECT_EQ(std::string(settings.page.text), c.address);
        }
        EXPECT_EQ(logged(), c.log);
    }
}

// The names besides its own that the station page answers to: names and
// addresses without a port, separated by commas; each parse starts without.
TEST_F(CmdlineTest, StationPageHostNames)
{
    const std::string bad =
        "MAIN: Chybná jména stránky stanice /A (jména nebo adresy bez portu, oddělená čárkou).\r\n";
    // Names are kept as typed, capitals included. An IPv6 address needs its brackets, and an empty
    // name, a port or a whole URL refuses the list, while /A without a value is accepted as an
    // empty list.
    struct {
        const char *line;
        int ok;
        const char *names;
    } cases[] = {
        {"/W8080", 1, ""},
        {"/Astation.example.org /W8080", 1, "station.example.org"},
        {"/aStation.Example.org,proxy.lan,198.51.100.7,[2001:db8::7]", 1,
         "Station.Example.org,proxy.lan,198.51.100.7,[2001:db8::7]"},
        {"/Aone /Atwo", 1, "two"},
        {"/A", 1, ""},
        {"/Astation.example.org:443", 0, ""},
        {"/Aa,,b", 0, ""},
        {"/Aa,", 0, ""},
        {"/Ahttp://station.example.org/", 0, ""},
        {"/A2001:db8::7", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Without this, the rows expecting no names could pass just because the setting was empty
        // beforehand.
        strcpy(settings.page_hosts, "left over");
        EXPECT_EQ(cmdline_parse(c.line), c.ok);
        // After a refusal the test checks the message and leaves the content of the setting open.
        if (c.ok) {
            EXPECT_STREQ(settings.page_hosts, c.names);
        }
        EXPECT_EQ(logged(), c.ok ? "" : bad);
    }
}

TEST_F(CmdlineTest, DefaultsFillWhatWasNotGivenWithTheirNotes)
{
    // The note says 2 degrees and the setting holds 20, because hysteresis is kept in tenths of a
    // degree.
    static const char H_NOTE[] = "MAIN: nastavuje se default hystereze anteny 2 stupne.\r\n";
    static const char T_NOTE[] = "MAIN: nastavuje se default timeout prechodu do SAFE na 30 sekund.\r\n";
    struct {
        const char *line;
        int hysteresis, timeout;
        std::string log;
    } cases[] = {
        {"", 20, 30, std::string(H_NOTE) + T_NOTE},
        {"/H15", 15, 30, T_NOTE},
        {"/T7", 20, 7, H_NOTE},
        {"/H1 /T9999 /C4", 1, 9999, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        station_reset();
        settings.hysteresis = 500;  // what an earlier parse left is not "given"
        ASSERT_EQ(cmdline_parse(c.line), 1);
        // Has to follow the parse, which leaves 0 in whatever was not given; that 0 is what gets
        // filled here. Each filled value logs its own note, hysteresis before timeout.
        cmdline_defaults();
        EXPECT_EQ(settings.hysteresis, c.hysteresis);
        EXPECT_EQ(settings.safe_timeout, c.timeout);
        EXPECT_EQ(logged(), c.log);
    }
}

TEST_F(CmdlineTest, NullLineIsTheEmptyCommandLine)
{
    // Any port other than the default would do: the 2 below then shows that a null line still
    // resets the settings.
    settings.port = 50;
    EXPECT_EQ(cmdline_parse(nullptr), 1);
    EXPECT_EQ(settings.port, 2);
    EXPECT_EQ(logged(), "");
}

TEST(CmdlineInfo, InfoWordsMatchOnlyTheWholeLine)
{
    char buf[4096];
    // The words are compared exactly: another option behind, a blank before, capitals or one more
    // letter each make the line an ordinary one.
    struct {
        const char *line;
        int handled;
    } cases[] = {
        {"--help", 1}, {"--version", 1}, {"--help /C3", 0}, {" --help", 0}, {"--HELP", 0}, {"--helpx", 0},
        {"--", 0},     {"", 0},          {nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line ? c.line : "(null)");
        FILE *f = fmemopen(buf, sizeof buf, "w");
        EXPECT_EQ(cmdline_info(c.line, f), c.handled);
        // The position in the stream is the number of characters printed, and it has to be asked
        // before fclose.
        long written = ftell(f);
        fclose(f);
        // Checks both directions: a handled word must print something, and a line that is not
        // handled must print nothing.
        EXPECT_EQ(written > 0, c.handled == 1);
    }
}

// The help is printed from the option table: every range and default there
// appears here, in columns.
TEST(CmdlineInfo, HelpListsEveryOptionWithItsRangeAndDefault)
{
    char buf[8192] = "";
    FILE *f = fmemopen(buf, sizeof buf, "w");
    ASSERT_EQ(cmdline_info("--help", f), 1);
    // Closing writes out what the stream still buffers, so buf may be read only after it.
    fclose(f);
    // Compared as a whole, so a change to an option's wording, order, column or line break has to
    // be made here as well.
    EXPECT_EQ(std::string(buf),
              "Usage: zendro [options]\n"
              "Operator console of the ground station: drives the antenna rotator through the RCU2.\n"
              "\n"
              "Options (letters in either case, the value directly behind the letter):\n"
              "  /C<n>     serial port COM<n> (1 to 99, device /dev/ttyS<n-1>); default 2\n"
              "  /D<path>  serial device, e.g. /dev/ttyUSB0; overrides /C\n"
              "  /H<n>     antenna hysteresis in tenths of a degree (1 to 999); default 20\n"
              "  /T<n>     safe-mode timeout in seconds (1 to 9999); default 30\n"
              "  /P<dir>   journal folder (no spaces); default the working directory\n"
              "  /S<path>  tracking socket; default $XDG_RUNTIME_DIR/velkor-rotator-controller.sock, or "
              "/tmp/velkor-rotator-controller-<uid>.sock without XDG_RUNTIME_DIR\n"
              "  /N        no window, no display connection, automatic operation only; also --headless\n"
              "  /W<port>  station page on http://127.0.0.1:<port>/ (read-only), or /W<address>:<port>; off "
              "unless given\n"
              "  /A<names> host names the station page also answers to (comma-separated, for a reverse proxy); "
              "default only its address and localhost\n"
              "  /U<file>  the station page's users file; default Users.cfg in the configuration folders\n"
        "  /K<files> the station page over HTTPS: /K<certificate>,<key> (PEM files); SIGHUP reloads them\n"
        "  /R<port>  network rotator control (Hamlib NET rotctl protocol) on 127.0.0.1:<port>, or "
              "/R<address>:<port>; off unless given\n"
              "  /L        planned pointing: hysteresis below the elevation limit too, waiting at the AOS point, and "
              "the 0/360 turn planned; off unless given\n"
              "  /V<n>     rotator azimuth speed for /L in tenths of a degree a second (1 to 600); default learned "
              "from its moves\n"
              "  /M<n>     service interval: motor starts of an axis (1 to 999999) after which the log and /metrics "
              "say maintenance is due, until zendro --reset-logbook az|el; off unless given\n"
              "  --help    this text\n"
              "  --version the version\n"
              "\n"
              "ElevationLimit.cfg and WebReport.cfg are each read from the first folder that holds it:\n"
              "the program's folder, $XDG_CONFIG_HOME/zendro (~/.config/zendro), /etc/zendro.\n"
              "Zendro.log is written to the working directory.\n");
}

// Planned pointing is a switch, off unless given; the rotator speed for it is
// a number of its own range, 0 (learned) unless given, and a speed of zero or
// beyond any rotator ends start-up with its message.
TEST_F(CmdlineTest, PlannedPointingAndTheRotatorSpeed)
{
    // /V sets the speed without switching planned pointing on. "/V1 /V600" takes both ends of the
    // range in one row, and the last one stays. A speed out of range and one that is no number
    // have separate messages, and both leave the speed at 0.
    struct {
        const char *line;
        int ok, planned, speed;
        const char *log;
    } cases[] = {
        {"", 1, 0, 0, ""},
        {"/L", 1, 1, 0, ""},
        {"/l /V60", 1, 1, 60, ""},
        {"/V1 /V600", 1, 0, 600, ""},
        {"/V0", 0, 0, 0, "MAIN: Chybná hodnota rychlosti rotátoru /V (1 až 600 desetin stupně za sekundu).\r\n"},
        {"/V601", 0, 0, 0, "MAIN: Chybná hodnota rychlosti rotátoru /V (1 až 600 desetin stupně za sekundu).\r\n"},
        {"/Vfast", 0, 0, 0, "MAIN: Chybné určení rychlosti rotátoru /V.\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Each row starts from a fresh station, so a speed or switch from the row before cannot
        // stand in for a missing one.
        station_reset();
        EXPECT_EQ(cmdline_parse(c.line), c.ok);
        EXPECT_EQ(settings.planned, c.planned);
        EXPECT_EQ(settings.rotator_speed, c.speed);
        EXPECT_EQ(logged(), c.log);
    }
}

// The service interval is a number of starts, off (0) unless given.
TEST_F(CmdlineTest, ServiceIntervalInStarts)
{
    // Shared by the two rows just outside the range, 0 and 1000000; a value that is no number has
    // its own message.
    const char *range = "MAIN: Chybná hodnota servisního intervalu /M (1 až 999999 rozjezdů).\r\n";
    struct {
        const char *line;
        int ok, starts;
        const char *log;
    } cases[] = {
        {"", 1, 0, ""},
        {"/M50000", 1, 50000, ""},
        {"/m1 /M999999", 1, 999999, ""},
        {"/M0", 0, 0, range},
        {"/M1000000", 0, 0, range},
        {"/Mx", 0, 0, "MAIN: Chybné určení servisního intervalu /M.\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        station_reset();
        EXPECT_EQ(cmdline_parse(c.line), c.ok);
        EXPECT_EQ(settings.service_starts, c.starts);
        EXPECT_EQ(logged(), c.log);
    }
}

// Running without a window: the console's own letter or the long word, which
// must stand alone as a word; nothing else sets it, and each parse starts without.
TEST_F(CmdlineTest, HeadlessInEitherSpelling)
{
    // In "/C3/N" the number ends at the slash, so no space is needed between the options. A
    // misspelt long word is not matched in part: each of its characters counts as stray, 9 for
    // "-headless" and 12 for "--headlessly".
    const struct {
        const char *line;
        int headless;
        int port;
        int bad_chars;  // logged once each: characters that select nothing
    } cases[] = {
        {"/N", 1, 2, 0},
        {"/n /C3", 1, 3, 0},
        {"/C3/N", 1, 3, 0},
        {"--headless", 1, 2, 0},
        {"/D/dev/ttyUSB0 --headless /C4", 1, 4, 0},
        {"", 0, 2, 0},
        {"-headless", 0, 2, 9},
        {"--headlessly", 0, 2, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Set beforehand so that the rows expecting 0 show the parse clearing it.
        settings.headless = 1;
        // The answer is 1 for the misspelt words too, since stray characters do not end the parse.
        EXPECT_EQ(cmdline_parse(c.line), 1);
        EXPECT_EQ(settings.headless, c.headless);
        EXPECT_EQ(settings.port, c.port);
        std::string log;
        for (int i = 0; i < c.bad_chars; i++)
            log += BAD_CHAR;
        EXPECT_EQ(logged(), log);
    }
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
        // Keeps an address accepted in the row before from counting as this row's result.
        settings.rotctl.given = 0;
        EXPECT_EQ(cmdline_parse(c.line), c.ok);
        EXPECT_EQ(logged(), c.ok ? "" : refused);
        // For a refused value the message and the answer are checked, not what the setting holds.
        if (c.ok) {
            EXPECT_EQ(settings.rotctl.given, c.text[0] != 0);
            // The stored text has a meaning only while the option is given, so an empty one is
            // compared in its place when it is off.
            EXPECT_STREQ(settings.rotctl.given ? settings.rotctl.text : "", c.text);
        }
    }
}
