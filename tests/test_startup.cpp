// Start-up and shutdown of the real console: each run is the built program in a
// scratch folder of its own, and Zendro.log is read back byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/ui.h"
#include "file_text.h"

// Runs the built console as a child process and judges it by its exit code, its standard output,
// its log and its tracking socket. The fixture gives each test a scratch folder; start forks and
// executes the program there, wait_exit polls for its end, and run does both. Tests that need
// start-up to stop by itself name a serial device that does not exist, while those that need a
// working link open a pseudo-terminal first. A test that starts the program with start has to wait
// for the socket before it signals the child. The two tests at the end call the core functions
// directly, without a process.
static const char ZENDRO[] = ZENDRO_BUILD_DIR "/zendro";

static void pause_ms(int ms)
{
    // The nanosecond part must stay below one second, hence the split: 1500 ms is 1 s and
    // 500000000 ns.
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

static void write_file(const std::string &path, const std::string &text)
{
    // A fatal assertion returns only from this helper; the calling test records the failure and
    // goes on.
    ASSERT_TRUE(write_text(path, text)) << path;
}

static int copy_file(const std::string &from, const std::string &to)
{
    // Writing the bytes does not carry over the file's mode, so the copy is made executable
    // explicitly.
    return write_text(to, file_text(from)) && chmod(to.c_str(), 0755) == 0;
}

// The lines of a log with their CR LF line ends, each without them.
static std::vector<std::string> lines_of(const std::string &log)
{
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = log.find("\r\n", start)) != std::string::npos) {
        lines.push_back(log.substr(start, end - start));
        start = end + 2;
    }
    // A last line without its CR LF is marked so that it cannot equal an expected line: "a\r\nb"
    // gives "a" and "b<no line end>". A lone LF does not split a line.
    if (start < log.size())
        lines.push_back(log.substr(start) + "<no line end>");
    return lines;
}

class StartupTest : public testing::Test {
protected:
    // mkdtemp replaces the X characters in place, so this has to be a writable array, and it holds
    // the real folder name only after SetUp.
    char dir[64] = "/tmp/zendro-startup-XXXXXX";
    std::string work, program, socket_path;
    // Greater than 0 only while there is a child to reap. wait_exit puts -1 back, so TearDown
    // never signals a process number that has already been released.
    pid_t child = -1;
    int master = -1, slave = -1;
    std::string slave_path;
    // Variables set in the child (a null value: removed).
    std::vector<std::pair<std::string, const char *>> child_env;

    void SetUp() override
    {
        ASSERT_EQ(access(ZENDRO, X_OK), 0) << "build the zendro target first: " << ZENDRO;
        ASSERT_NE(mkdtemp(dir), nullptr);
        work = std::string(dir) + "/work";
        ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
        // The default is the program in the build folder; program_folder_with replaces it with a
        // copy.
        program = ZENDRO;
        socket_path = std::string(dir) + "/track.sock";
    }
    void TearDown() override
    {
        // A child is left here when a test stopped early or a wait ran out. It is killed and
        // reaped before the folder is removed, so it cannot write there during the removal.
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
        std::string cmd = std::string("rm -rf '") + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    // Copies the program into a folder of its own (its window module linked
    // beside it) with these configuration
    // files beside it (an empty text: no such file).
    void program_folder_with(const std::string &elevation_limit, const std::string &web_report)
    {
        std::string folder = std::string(dir) + "/program";
        // Fails if the folder exists, so this can be called once per test.
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        program = folder + "/zendro";
        // A real copy makes the scratch folder the one the program runs from, and so the first
        // place where it looks for its configuration.
        ASSERT_EQ(copy_file(ZENDRO, program), 1);
        ASSERT_EQ(symlink(ZENDRO_BUILD_DIR "/zendro-window.so", (folder + "/zendro-window.so").c_str()), 0);
        // An empty text leaves the file out, which is not the same as a file holding only a
        // comment: that one is read and reported as loaded.
        if (!elevation_limit.empty())
            write_file(folder + "/ElevationLimit.cfg", elevation_limit);
        if (!web_report.empty())
            write_file(folder + "/WebReport.cfg", web_report);
    }
    void open_pty()
    {
        // The test keeps its own slave end open as well, so the line does not hang up when the
        // program closes its end.
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        slave_path = ttyname(slave);
        // Without O_NONBLOCK the draining loop in wait_exit would block as soon as nothing is left
        // to read.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    void start(const std::vector<std::string> &args, const char *platform = "offscreen")
    {
        std::string out = std::string(dir) + "/stdout";
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The program writes Zendro.log to its working directory, so this is what places the
            // log where log() reads it. Failures in the child leave through _exit, which skips the
            // exit handlers and buffered output inherited from the test process.
            if (chdir(work.c_str()) != 0)
                _exit(127);
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Only standard output is redirected; error output stays with that of the test.
            dup2(fd, 1);
            // Set before the loop over child_env, so a test could still override it there.
            setenv("QT_QPA_PLATFORM", platform, 1);
            for (const auto &e : child_env)
                e.second ? setenv(e.first.c_str(), e.second, 1) : unsetenv(e.first.c_str());
            std::vector<char *> argv;
            argv.push_back((char *)program.c_str());
            for (const std::string &a : args)
                argv.push_back((char *)a.c_str());
            // execv needs the null pointer at the end. The strings behind the other pointers
            // belong to program and args, which stay unchanged until the call.
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            // Reached only when execv fails; the caller then sees exit code 127.
            _exit(127);
        }
    }
    // Waits for the program to end; -1 when it is still running after `ms`.
    int wait_exit(int ms)
    {
        char drain[4096];
        // Counts only the pauses, so the real wait can be somewhat longer than ms. After a timeout
        // child stays set, and TearDown ends the process.
        for (int waited = 0; waited < ms; waited += 10) {
            int status = 0;
            // Whatever the program sends on the line is read and thrown away, since a full
            // terminal buffer could block its writes and keep it from ending.
            if (master >= 0)
                while (read(master, drain, sizeof drain) > 0) {
                }
            pid_t r = waitpid(child, &status, WNOHANG);
            if (r == child) {
                child = -1;
                // Death by a signal is moved out of the range of exit codes, 0 to 255: signal 11
                // gives 1011, so it can never pass for a normal exit.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            }
            pause_ms(10);
        }
        return -1;
    }
    int run(const std::vector<std::string> &args, const char *platform = "offscreen")
    {
        // start returns void so that it can use fatal assertions; the exit code comes from the
        // wait.
        start(args, platform);
        return wait_exit(20000);
    }
    // Waits until the main window has bound its tracking socket.
    bool wait_for_window(int ms)
    {
        struct stat st;
        for (int waited = 0; waited < ms; waited += 10) {
            // The socket's file serves as the sign that start-up has got as far as the window, as
            // the log has no line for it.
            if (stat(socket_path.c_str(), &st) == 0)
                return true;
            pause_ms(10);
        }
        return false;
    }
    std::string log() { return file_text(work + "/Zendro.log"); }
    std::string out() { return file_text(std::string(dir) + "/stdout"); }
};

TEST_F(StartupTest, HelpAndVersionPrintAndExitBeforeAnythingElse)
{
    EXPECT_EQ(run({"--version"}), 0);
    EXPECT_EQ(out(), "zendro " ZENDRO_VERSION "\n");
    // file_text gives this text for a file that does not exist, so the program ended before it
    // created its log.
    EXPECT_EQ(log(), "<missing>");

    EXPECT_EQ(run({"--help"}), 0);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(out().rfind("Usage: zendro", 0), 0u) << out();
    EXPECT_NE(out().find("/D<path>"), std::string::npos);
    EXPECT_EQ(log(), "<missing>");
}

TEST_F(StartupTest, ABadCommandLineEndsStartUpWithItsLinesAndExitCode0)
{
    // Each log is compared as a whole, so the number of lines counts too. "--help" is honoured
    // only as the sole argument: with "/C0" after it, its six characters give six bad-character
    // lines, and the port error follows. Parsing thus goes on after an error and reports the later
    // ones.
    struct {
        std::vector<std::string> args;
        std::string log;
    } cases[] = {
        {{"/C100"},
         "ROTATOR-CONTROL: start programu.\r\n"
         "MAIN: Chybná hodnota čísla sériového portu.\r\n"
         "MAIN: nacteni konfigurace neuspesne.\r\n"
         "MAIN: konec programu.\r\n"},
        {{"/Hx"},
         "ROTATOR-CONTROL: start programu.\r\n"
         "MAIN: Chybné určení hystereze antény.\r\n"
         "MAIN: nacteni konfigurace neuspesne.\r\n"
         "MAIN: konec programu.\r\n"},
        // The words are joined by single spaces: "/X /T0" after one bad character.
        {{"/X", "/T0"},
         "ROTATOR-CONTROL: start programu.\r\n"
         "MAIN: Chybný znak v parametrech programu.\r\n"
         "MAIN: Chybná hodnota timeoutu SAFE režimu.\r\n"
         "MAIN: nacteni konfigurace neuspesne.\r\n"
         "MAIN: konec programu.\r\n"},
        {{"--help", "/C0"},
         "ROTATOR-CONTROL: start programu.\r\n"
         "MAIN: Chybný znak v parametrech programu.\r\n"
         "MAIN: Chybný znak v parametrech programu.\r\n"
         "MAIN: Chybný znak v parametrech programu.\r\n"
         "MAIN: Chybný znak v parametrech programu.\r\n"
         "MAIN: Chybný znak v parametrech programu.\r\n"
         "MAIN: Chybný znak v parametrech programu.\r\n"
         "MAIN: Chybná hodnota čísla sériového portu.\r\n"
         "MAIN: nacteni konfigurace neuspesne.\r\n"
         "MAIN: konec programu.\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Left over on purpose: the exact comparison below fails unless the new run replaces the
        // old text.
        write_file(work + "/Zendro.log", "an earlier run\r\n");
        EXPECT_EQ(run(c.args), 0);
        EXPECT_EQ(log(), c.log);
        EXPECT_EQ(out(), "");
    }
}

TEST_F(StartupTest, ALinkThatCannotStartEndsWithItsLinesAndNoWindow)
{
    // Both files beside the program, read from there although the log is
    // written in the working directory.
    program_folder_with("; the mask\nLIMIT = 0, 5\nLIMIT = 180, 10\n", "; no reports\n");
    std::string missing = std::string(dir) + "/no-such-device";
    EXPECT_EQ(run({"/D" + missing, "/S" + socket_path, "/c7", "/H15"}), 0);
    EXPECT_EQ(log(),
              "ROTATOR-CONTROL: start programu.\r\n"
              "MAIN: nastavuje se default timeout prechodu do SAFE na 30 sekund.\r\n"
              "MAIN: nacteni konfigurace uspesne.\r\n"
              "MAIN: nacteni WEB konfigurace uspesne.\r\n"
              "MAIN: nacteni LIMIT konfigurace uspesne.\r\n"
              "MAIN: init komunikace na zarizeni " + missing + ".\r\n"
              "MAIN: inicializace komunikace se nezdarila.\r\n"
              "MAIN: konec programu.\r\n");
    struct stat st;
    EXPECT_NE(stat(socket_path.c_str(), &st), 0);  // no window was made
}

TEST_F(StartupTest, ABadLimitFileIsReportedAndStartUpGoesOn)
{
    program_folder_with("LIMIT = 0, 5\nLIMIT = 400, 5\n", "");
    EXPECT_EQ(run({"/C3", "/S" + socket_path}), 0);
    std::vector<std::string> lines = lines_of(log());
    std::vector<std::string> expected = {
        "LIMIT: hodnota AZIMUT je mimo rozsah 0-359 na řádku 2",
        "MAIN: nacteni LIMIT konfigurace neuspesne.",
        "MAIN: init komunikace na portu 3.",
    };
    auto at = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
    EXPECT_NE(at, lines.end()) << log();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "MAIN: nacteni WEB konfigurace neuspesne."), lines.end());
}

// Where the console finds each of its two files: beside the program, then in
// the user's folder ($XDG_CONFIG_HOME/zendro, or ~/.config/zendro when that is
// unset, empty or relative), then in the system's folder (/etc/zendro, named
// here by ZENDRO_SYSTEM_CONFIG_DIR). Each folder's copy of a file has its bad
// line at a line number of its own, so the log tells which copy was read.
TEST_F(StartupTest, EachConfigurationFileComesFromTheFirstFolderThatHoldsIt)
{
    program_folder_with("", "");
    const std::string root = dir;
    // A letter's position here is also the index of its folder in paths, so the two must keep the
    // same order.
    const std::string folders = "PXHS";  // program, XDG_CONFIG_HOME, ~/.config, system
    const std::string paths[] = {root + "/program", root + "/xdg/zendro", root + "/home/.config/zendro",
                                 root + "/etc-zendro"};
    // mkdir makes one level at a time, so each parent comes before its child.
    for (const char *d : {"/xdg", "/xdg/zendro", "/home", "/home/.config", "/home/.config/zendro", "/etc-zendro"})
        ASSERT_EQ(mkdir((root + d).c_str(), 0700), 0) << d;
    const std::string xdg = root + "/xdg", home = root + "/home";
    struct {
        const char *what;
        const char *limit_in, *web_in;  // the folders (letters of `folders`) holding each file
        const char *xdg_config_home;    // null: unset
        char limit_from, web_from;      // the folder whose copy is read; 0: none
    } cases[] = {
        {"in no folder", "", "", xdg.c_str(), 0, 0},
        {"beside the program", "P", "P", xdg.c_str(), 'P', 'P'},
        {"in XDG_CONFIG_HOME", "X", "X", xdg.c_str(), 'X', 'X'},
        {"in ~/.config without XDG_CONFIG_HOME", "H", "H", nullptr, 'H', 'H'},
        {"in ~/.config with XDG_CONFIG_HOME empty", "H", "H", "", 'H', 'H'},
        {"in ~/.config with XDG_CONFIG_HOME relative", "H", "H", "xdg", 'H', 'H'},
        {"~/.config is passed over when XDG_CONFIG_HOME is set", "HS", "H", xdg.c_str(), 'S', 0},
        {"in the system folder", "S", "S", xdg.c_str(), 'S', 'S'},
        {"everywhere: the program folder wins", "PXHS", "PXS", nullptr, 'P', 'P'},
        {"the user's folder before the system's", "XS", "XS", xdg.c_str(), 'X', 'X'},
        {"~/.config before the system's", "HS", "HS", nullptr, 'H', 'H'},
        {"each file on its own", "S", "P", xdg.c_str(), 'S', 'P'},
        {"each file on its own, the other way", "PX", "S", xdg.c_str(), 'P', 'S'},
    };
    // When no copy is found, the message names the path beside the program, whichever folders were
    // tried.
    const std::string limit_missing = "MAIN: nemohu otevřít LIMIT konfigurační soubor, nebude omezení \"" +
                                      paths[0] + "/ElevationLimit.cfg\".";
    const std::string web_missing = "MAIN: nemohu otevřít WEB konfigurační soubor, nebudou probíhat hlášení na WWW \"" +
                                    paths[0] + "/WebReport.cfg\".";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Builds the folders anew for each case. Both files are removed first, because a copy left
        // from the case before could be found instead.
        for (size_t f = 0; f < folders.size(); f++) {
            // Folder f's copy: f + 1 comment lines, then the bad line.
            std::string comments;
            for (size_t i = 0; i <= f; i++)
                comments += "; copy in folder " + folders.substr(f, 1) + "\n";
            std::string limit = paths[f] + "/ElevationLimit.cfg", web = paths[f] + "/WebReport.cfg";
            unlink(limit.c_str());
            unlink(web.c_str());
            if (strchr(c.limit_in, folders[f]))
                write_file(limit, comments + "LIMIT = 400, 5\n");
            if (strchr(c.web_in, folders[f]))
                write_file(web, comments + "URL = 0, 60, \"http://127.0.0.1/\"\n");
        }
        // HOME and the system folder point into the scratch folder, so the tester's own
        // configuration cannot affect the result. A null XDG_CONFIG_HOME is removed from the
        // child's environment, which is a different case from an empty one.
        child_env = {{"HOME", home.c_str()},
                     {"XDG_CONFIG_HOME", c.xdg_config_home},
                     {"ZENDRO_SYSTEM_CONFIG_DIR", paths[3].c_str()}};
        EXPECT_EQ(run({"/D" + root + "/no-such-device", "/S" + socket_path}), 0);
        std::vector<std::string> lines = lines_of(log());
        // Folder f has f + 1 comment lines before the bad one, so the bad line is number f + 2: 2
        // for P, 3 for X, 4 for H and 5 for S.
        auto line_of = [&](char from) { return std::to_string(folders.find(from) + 2); };
        std::string limit_line = c.limit_from ? "LIMIT: hodnota AZIMUT je mimo rozsah 0-359 na řádku " +
                                                    line_of(c.limit_from)
                                              : limit_missing;
        std::string web_line =
            c.web_from ? "WEBCFG: hodnota PERIODA_1 je mimo rozsah na řádku " + line_of(c.web_from) : web_missing;
        // Only the presence of the expected line is checked, because the two files can come from
        // different folders and each has its own message.
        EXPECT_NE(std::find(lines.begin(), lines.end(), limit_line), lines.end()) << limit_line << "\n" << log();
        EXPECT_NE(std::find(lines.begin(), lines.end(), web_line), lines.end()) << web_line << "\n" << log();
    }
}

// A normal run over a pseudo-terminal, ended by a signal as File > Exit ends it.
// With both files beside the program every start-up line is known; without
// them the readers' own lines come between, and start-up goes on all the same.
TEST_F(StartupTest, ASignalEndsARunningConsoleInOrder)
{
    program_folder_with("LIMIT = 0, 5\nLIMIT = 180, 10\n", "; no reports\n");
    std::string with_files = program;
    struct {
        int sig;
        bool files;
    } cases[] = {{SIGTERM, true}, {SIGINT, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        program = c.files ? with_files : std::string(ZENDRO);
        open_pty();
        start({"/D" + slave_path, "/S" + socket_path, "/H15", "/T60"});
        ASSERT_TRUE(wait_for_window(20000)) << log();
        pause_ms(300);  // let the control dialog open, so the signal meets it running
        ASSERT_EQ(kill(child, c.sig), 0);
        EXPECT_EQ(wait_exit(20000), 0);

        std::vector<std::string> lines = lines_of(log());
        ASSERT_GE(lines.size(), 8u) << log();
        if (c.files) {
            std::vector<std::string> first = {
                "ROTATOR-CONTROL: start programu.",
                "MAIN: nacteni konfigurace uspesne.",
                "MAIN: nacteni WEB konfigurace uspesne.",
                "MAIN: nacteni LIMIT konfigurace uspesne.",
                "MAIN: init komunikace na zarizeni " + slave_path + ".",
                "MAIN: inicializace komunikace uspesna.",
            };
            EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), first) << log();
        } else {
            auto find = [&](const std::string &s) { return std::find(lines.begin(), lines.end(), s) - lines.begin(); };
            long parsed = find("MAIN: nacteni konfigurace uspesne.");
            long web = find("MAIN: nacteni WEB konfigurace neuspesne.");
            long limit = find("MAIN: nacteni LIMIT konfigurace neuspesne.");
            long init = find("MAIN: init komunikace na zarizeni " + slave_path + ".");
            long up = find("MAIN: inicializace komunikace uspesna.");
            EXPECT_EQ(lines[0], "ROTATOR-CONTROL: start programu.");
            EXPECT_EQ(parsed, 1);
            EXPECT_LT(parsed, web);
            EXPECT_LT(web, limit);
            EXPECT_EQ(init, limit + 1);
            EXPECT_EQ(up, init + 1);
        }
        EXPECT_EQ(lines[lines.size() - 2], "MAIN: ukonceni komunikace.");
        EXPECT_EQ(lines.back(), "MAIN: konec programu.");
        struct stat st;
        EXPECT_NE(stat(socket_path.c_str(), &st), 0) << "the tracking socket is removed at the end";
        close(master);
        close(slave);
        master = slave = -1;
    }
}

TEST_F(StartupTest, AWindowThatCannotBeCreatedStopsTheLinkAndEnds)
{
    open_pty();
    // The link comes up before the window is attempted, so a window failure must still stop the
    // link, and the exit code stays 0.
    EXPECT_EQ(run({"/D" + slave_path, "/S" + socket_path}, "no-such-platform"), 0);
    std::vector<std::string> lines = lines_of(log());
    std::vector<std::string> last = {
        "MAIN: inicializace komunikace uspesna.",
        "MAIN: inicializace instance programu neuspesna.",
        "MAIN: ukonceni komunikace.",
        "MAIN: konec programu.",
    };
    // Keeps end() - 4 below inside the vector. Only the last four lines are compared, as the
    // earlier ones depend on which configuration files are found.
    ASSERT_GE(lines.size(), last.size()) << log();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()), last);
}

// The destroy request and the joining of the command line, in the core.
TEST(StartupCore, CommandLineIsTheArgumentsJoinedBySingleSpaces)
{
    // The program's name is left out. An argument with a space inside keeps it, and an empty last
    // argument still gets its separator, hence the trailing space in "/C3 /H 15 ".
    struct {
        std::vector<const char *> argv;
        const char *line;
    } cases[] = {
        {{"zendro"}, ""},
        {{"zendro", "/C3"}, "/C3"},
        {{"zendro", "/C3", "/H 15", ""}, "/C3 /H 15 "},
    };
    for (const auto &c : cases) {
        // The vectors have no closing null pointer, so the count is what limits the join.
        char *line = startup_command_line((int)c.argv.size(), (char **)c.argv.data());
        ASSERT_NE(line, nullptr);
        EXPECT_STREQ(line, c.line);
        // The line is allocated for the caller, who has to free it.
        free(line);
    }
}

TEST(StartupCore, TheDestroyRequestIsTakenOnce)
{
    // The request is global state, so it is cleared before the first check.
    startup_reset();
    EXPECT_EQ(ui_take_destroy_request(), 0);
    ui_request_destroy();
    // This only looks at the request; ui_take_destroy_request returns it and clears it, so a
    // second take gives 0.
    EXPECT_EQ(ui_destroy_requested(), 1);
    EXPECT_EQ(ui_take_destroy_request(), 1);
    EXPECT_EQ(ui_destroy_requested(), 0);
    EXPECT_EQ(ui_take_destroy_request(), 0);
}
