// The station page's commands: the bodies taken and refused, each command's
// effect compared with the dialog's control or the network rotator's
// command on a second copy of the station, the hand-over to the
// user-interface thread, and the record (log, month file, recent list).
#include "page/http_command.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <poll.h>
#include <thread>

#include "base/station.h"
#include "console/control_dialog.h"
#include "tests/scratch_folder.h"
#include "tracking/tracking.h"

// Each body goes through the parser alone, with no station involved. A refused body is expected as
// PC_NONE, so one column holds both outcomes, and the rows sit at the edges: azimuth 0 to 359,
// elevation 0 to 89, whole numbers, exact spelling, no repeated key.
TEST(HttpCommandParse, TakesTheSetAndRefusesEverythingElse)
{
    struct {
        const char *body;
        int kind;  // PC_NONE: refused
    } cases[] = {
        {"{\"command\": \"automatic\"}", PC_AUTOMATIC},
        {"{\"command\": \"manual\"}", PC_MANUAL},
        {"{\"command\": \"target\", \"azimuth\": 359, \"elevation\": 89}", PC_TARGET},
        {"{\"command\": \"target\", \"azimuth\": 0, \"elevation\": 0}", PC_TARGET},
        {"{\"command\": \"polarisation\", \"value\": \"LHCP\"}", PC_POLARISATION},
        {"{\"command\": \"reset\"}", PC_RESET},
        {"{\"command\": \"setup\"}", PC_SETUP},
        {"{\"command\": \"park\"}", PC_PARK},
        {"{\"command\": \"stop\"}", PC_STOP},
        {"{\"command\": \"target\", \"azimuth\": 360, \"elevation\": 10}", PC_NONE},
        {"{\"command\": \"target\", \"azimuth\": 10, \"elevation\": 90}", PC_NONE},
        {"{\"command\": \"target\", \"azimuth\": -1, \"elevation\": 10}", PC_NONE},
        {"{\"command\": \"target\", \"azimuth\": 10.5, \"elevation\": 10}", PC_NONE},
        {"{\"command\": \"target\", \"azimuth\": \"10\", \"elevation\": 10}", PC_NONE},
        {"{\"command\": \"target\", \"azimuth\": 10}", PC_NONE},
        {"{\"command\": \"polarisation\", \"value\": \"rhcp\"}", PC_NONE},
        {"{\"command\": \"fire\"}", PC_NONE},
        {"{\"command\": 1}", PC_NONE},
        {"[\"manual\"]", PC_NONE},
        {"{\"command\": \"manual\", \"command\": \"automatic\"}", PC_NONE},
        {"", PC_NONE},
    };
    for (auto &c : cases) {
        page_command pc;
        const char *why = nullptr;
        int ok = http_command_parse(c.body, strlen(c.body), &pc, &why);
        // On a refusal the kind is not read from pc, which the test leaves uninitialised, and
        // PC_NONE stands in for it.
        EXPECT_EQ(ok ? pc.kind : PC_NONE, c.kind) << c.body;
        // The reason starts as null before each call, so a refusal that forgets to give one, or
        // gives an empty text, fails here.
        if (!ok) {
            EXPECT_TRUE(why && why[0]) << c.body;
        }
    }
}

// One command applied to the station, and the dialog's or the rotator's own
// call applied to a copy of the same station before: both must end the same.
TEST(HttpCommandApply, EachCommandDoesWhatTheDialogOrTheRotatorDoes)
{
    // The last column is the reference call. A row that expects a refusal has an empty lambda, so
    // its reference is the untouched station. The lambdas capture nothing, which lets them be
    // stored as plain function pointers.
    struct {
        const char *body;
        int automatic;  // the operation before
        unsigned status;
        void (*own)(void);
    } cases[] = {
        {"{\"command\": \"manual\"}", 1, 200, [] { control_dialog_command(CD_MANUAL); }},
        {"{\"command\": \"automatic\"}", 0, 200, [] { control_dialog_command(CD_AUTOMATIC); }},
        {"{\"command\": \"target\", \"azimuth\": 123, \"elevation\": 45}", 0, 200,
         [] {
             // The page sends both angles in one command while the dialog takes them as two edits,
             // so the reference makes two calls.
             control_dialog_take_edit(CD_EDIT_AZIM, "123", nullptr, 0);
             control_dialog_take_edit(CD_EDIT_ELEV, "45", nullptr, 0);
         }},
        {"{\"command\": \"target\", \"azimuth\": 123, \"elevation\": 45}", 1, 409, [] {}},
        {"{\"command\": \"polarisation\", \"value\": \"RHCP\"}", 1, 200, [] { control_dialog_command(CD_RHCP); }},
        {"{\"command\": \"reset\"}", 1, 200, [] { control_dialog_answer(CD_RESET, 1); }},
        {"{\"command\": \"setup\"}", 0, 200, [] { control_dialog_answer(CD_SETUP, 1); }},
        {"{\"command\": \"park\"}", 1, 200, [] { tracking_steer_park(); }},
        {"{\"command\": \"park\"}", 0, 409, [] {}},
        {"{\"command\": \"stop\"}", 0, 409, [] {}},
        {"{\"command\": \"stop\"}", 1, 409, [] {}},  // no status yet: the position is not known
    };
    for (auto &c : cases) {
        station_reset();
        station.operation.automatic = (uint8_t)c.automatic;
        // A wanted position of 100.0 and 30.0 degrees, unlike the target 123, 45 in the table, so
        // a command that drops or replaces it shows in the comparison.
        station.antenna.wanted_azimuth_tenths = 1000;
        station.antenna.wanted_elevation_tenths = 300;
        // Both calls work on the same global station, so they run in turn: the reference first,
        // its result copied to own, then the saved start put back for the page's command. Without
        // the restore the command would start from the state the reference left.
        station_state before = station;
        c.own();
        station_state own = station;
        station = before;
        page_command pc;
        const char *why = nullptr;
        ASSERT_TRUE(http_command_parse(c.body, strlen(c.body), &pc, &why)) << c.body;
        // Cleared again so that the check on why below sees what apply set, not something left by
        // the parser.
        why = nullptr;
        EXPECT_EQ(http_command_apply(&pc, "op@127.0.0.1", &why), c.status) << c.body;
        EXPECT_EQ(why != nullptr, c.status != 200) << c.body << ": a refusal says why";
        // The whole state is compared byte for byte, so a side effect on a field the row is not
        // about fails as well.
        EXPECT_EQ(memcmp(&station, &own, sizeof station), 0) << c.body;
        if (c.status != 200) {
            EXPECT_EQ(memcmp(&station, &before, sizeof station), 0) << c.body << ": a refusal changes nothing";
        }
    }
    station_reset();
}

// The headless console has no dialog to hold a manual target: manual
// operation and its target are refused there, the rest works as with a window.
TEST(HttpCommandApply, TheHeadlessConsoleStaysInAutomaticOperation)
{
    // The rows cover the target in both operations: with a window it is taken in manual operation,
    // as the test above shows, and here it must be refused there too.
    struct {
        const char *body;
        int automatic;
        unsigned status;
    } cases[] = {
        {"{\"command\": \"manual\"}", 1, 409},
        {"{\"command\": \"target\", \"azimuth\": 10, \"elevation\": 20}", 1, 409},
        {"{\"command\": \"target\", \"azimuth\": 10, \"elevation\": 20}", 0, 409},
        {"{\"command\": \"automatic\"}", 1, 200},
        {"{\"command\": \"park\"}", 1, 200},
        {"{\"command\": \"polarisation\", \"value\": \"LHCP\"}", 1, 200},
    };
    for (auto &c : cases) {
        station_reset();
        settings.headless = 1;
        station.operation.automatic = (uint8_t)c.automatic;
        station_state before = station;
        page_command pc;
        const char *why = nullptr;
        ASSERT_TRUE(http_command_parse(c.body, strlen(c.body), &pc, &why)) << c.body;
        why = nullptr;
        EXPECT_EQ(http_command_apply(&pc, "op@127.0.0.1", &why), c.status) << c.body;
        if (c.status == 409) {
            // The status cannot tell the refusals apart, because a target in automatic operation
            // gives 409 with a window too. The exact text shows that the headless rule is the one
            // that answered.
            EXPECT_STREQ(why, "the headless console runs in automatic operation only") << c.body;
            EXPECT_EQ(memcmp(&station, &before, sizeof station), 0) << c.body;
        }
    }
    station_reset();
}

// Logs one operator in and runs a second thread in the place of the user-interface thread. A test
// calls post() on its own thread, the command crosses to the second thread through the descriptor
// of http_command_open(), and http_command_drain() carries it out there. The tests read the
// station straight after post() returns, so they rely on the answer coming after the command has
// been applied.
class HttpCommandPost : public ::testing::Test {
protected:
    char dir[32] = "/tmp/zendro-cmd-XXXXXX";
    std::string log_path;
    // Shared by two threads: the test clears it, the drain loop reads it on each turn.
    std::atomic<int> draining{1};
    std::thread ui;
    http_auth_answer op;
    std::string cookie, csrf;
    // The order matters: the users file is written before it is loaded, the sessions are cleared
    // before the login that makes one, and the command descriptor is open before the thread that
    // polls it starts.
    void SetUp() override
    {
        ASSERT_TRUE(users_crypto_init());
        log_path = scratch_open(dir);
        station_reset();
        snprintf(settings.journal_folder, sizeof settings.journal_folder, "%s", dir);
        std::string file = std::string(dir) + "/Users.cfg";
        char why[256];
        ASSERT_TRUE(users_set_password(file.c_str(), "op", "correct horse", USERS_OPERATOR, why, sizeof why));
        ASSERT_EQ(users_load(file.c_str()), 1);
        sessions_reset();
        http_command_reset();
        http_auth_request r = {};
        r.body = "{\"user\": \"op\", \"password\": \"correct horse\"}";
        r.body_length = strlen(r.body);
        r.address = "127.0.0.1";
        r.loopback = 1;
        http_auth_login(&r, &op);
        ASSERT_EQ(op.status, 200u);
        // A client sends back just the name=value part of a cookie, so the attributes after the
        // first semicolon are cut off.
        cookie = op.set_cookie.substr(0, op.set_cookie.find(';'));
        // The searched key, with its quotes and colon, is 8 characters long, and the 64 characters
        // after it are the token.
        csrf = op.body.substr(op.body.find("\"csrf\":\"") + 8, 64);
        int fd = http_command_open();
        ASSERT_GE(fd, 0);
        // The user-interface thread's part, as the event loop does it.
        ui = std::thread([this, fd] {
            // The poll gives up after 20 ms, so an idle thread soon sees that draining was cleared
            // and TearDown does not hang in join.
            while (draining) {
                pollfd p = {fd, POLLIN, 0};
                if (poll(&p, 1, 20) > 0)
                    http_command_drain();
            }
        });
    }
    // The thread is joined first, because it polls the descriptor closed next and may write the
    // station that is reset after it.
    void TearDown() override
    {
        draining = 0;
        ui.join();
        http_command_close();
        station_reset();
        users_reset();
        sessions_reset();
        scratch_close(dir);
    }
    // Posts with the session's own cookie, while the token is the caller's choice, so a test can
    // spoil it alone. With over_max set, body stands for the beginning of a body that was too
    // long.
    http_auth_answer post(const char *body, const char *csrf_given, int over_max = 0)
    {
        http_auth_request r = {};
        r.body_over_max = over_max;
        r.body = body;
        r.body_length = strlen(body);
        r.cookie = cookie.c_str();
        r.csrf = csrf_given;
        r.address = "127.0.0.1";
        r.loopback = 1;
        http_auth_answer a;
        http_command_post(&r, &a);
        return a;
    }
    // This month's command file.
    std::string commands_file()
    {
        time_t now = time(nullptr);
        struct tm t;
        gmtime_r(&now, &t);
        // The year counts from 1900 and the month from 0: tm_year 126 and tm_mon 9 give
        // 2026/2026_10_commands.csv under the scratch folder.
        char path[128];
        snprintf(path, sizeof path, "%s/%04d/%04d_%02d_commands.csv", dir, t.tm_year + 1900, t.tm_year + 1900,
                 t.tm_mon + 1);
        return file_text(path);
    }
};

TEST_F(HttpCommandPost, CommandsTakenAndRefusedAreAllOnRecord)
{
    // The same target is sent twice, before and after the switch to manual, and gives 409 and then
    // 200.
    station.operation.automatic = 1;
    EXPECT_EQ(post("{\"command\": \"target\", \"azimuth\": 10, \"elevation\": 20}", csrf.c_str()).status, 409u);
    EXPECT_EQ(post("{\"command\": \"manual\"}", csrf.c_str()).status, 200u);
    EXPECT_EQ(station.operation.automatic, 0);
    EXPECT_EQ(post("{\"command\": \"target\", \"azimuth\": 10, \"elevation\": 20}", csrf.c_str()).status, 200u);
    EXPECT_EQ(station.manual.azimuth_deg, 10);
    EXPECT_EQ(station.manual.elevation_deg, 20);
    // The station is in manual operation by now, so an automatic command that slipped through
    // would show in the next check.
    EXPECT_EQ(post("{\"command\": \"automatic\"}", "wrong").status, 403u);
    EXPECT_EQ(station.operation.automatic, 0) << "a refused command changes nothing";
    EXPECT_EQ(post("{\"command\": \"fire\"}", csrf.c_str()).status, 400u);
    // The start of a body over 4 KiB, which could well read as a command.
    EXPECT_EQ(post("{\"command\": \"automatic\"}", csrf.c_str(), 1).status, 400u);
    EXPECT_EQ(station.operation.automatic, 0);

    std::string log = scratch_log_text(log_path);
    EXPECT_NE(log.find("CMD: uzivatel op z 127.0.0.1: target 10 20: 409"), std::string::npos) << log;
    EXPECT_NE(log.find("CMD: uzivatel op z 127.0.0.1: target 10 20: ok"), std::string::npos) << log;
    // The blank before the colon separates the command from its values, which are empty here.
    EXPECT_NE(log.find("CMD: uzivatel op z 127.0.0.1: automatic : 403 refused"), std::string::npos) << log;
    std::string file = commands_file();
    EXPECT_EQ(file.find("time_utc,user,address,command,values,result\r\n"), 0u) << file;
    EXPECT_NE(file.find(",op,127.0.0.1,target,10 20,ok\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find(",op,127.0.0.1,fire,,400 bad command\r\n"), std::string::npos) << file;
    // For an oversized body the name is recorded as a dash, although the part that arrived reads
    // as automatic.
    EXPECT_NE(file.find(",op,127.0.0.1,-,,400 body too large (over 4 KiB)\r\n"), std::string::npos) << file;
    EXPECT_NE(log.find("CMD: uzivatel op z 127.0.0.1: - : 400 body too large"), std::string::npos) << log;
    size_t lines = 0;
    // Each step moves past the two characters of the line end just found, so none is counted
    // twice.
    for (size_t at = 0; (at = file.find("\r\n", at)) != std::string::npos; at += 2)
        lines++;
    // The six posts were answered 409, 200, 200, 403, 400 and 400, and each has one line under the
    // header.
    EXPECT_EQ(lines, 7u) << "the header and six commands";
    std::string recent;
    EXPECT_EQ(http_command_recent(&recent), 6u);
    EXPECT_EQ(recent.find("[{\"time\":"), 0u) << recent;
    EXPECT_NE(recent.find("\"command\":\"fire\""), std::string::npos);
}

// A command's name is the client's and is recorded even when refused: its
// control characters become blanks in the log, the file and the page's list.
TEST_F(HttpCommandPost, AClientsCommandNameCannotForgeARecordLine)
{
    // The doubled backslashes leave JSON escapes in the body, so the control characters first
    // appear when the name is decoded.
    EXPECT_EQ(post("{\"command\": \"x\\r\\nCMD: y\\u001b\"}", csrf.c_str()).status, 400u);
    std::string log = scratch_log_text(log_path);
    EXPECT_EQ(log.find("\nCMD: y"), std::string::npos) << log;
    // Carriage return and line feed become the two blanks after x. Of the two blanks before the
    // colon, one was the escape character and the other separates the empty values.
    EXPECT_NE(log.find("CMD: uzivatel op z 127.0.0.1: x  CMD: y  : 400 bad command"), std::string::npos) << log;
    std::string file = commands_file();
    EXPECT_NE(file.find(",op,127.0.0.1,x  CMD: y ,,400 bad command\r\n"), std::string::npos) << file;
    EXPECT_EQ(file.find('\x1b'), std::string::npos) << file;
}

TEST_F(HttpCommandPost, ACommandNobodyTakesIsWithdrawn)
{
    draining = 0;
    ui.join();
    // TearDown joins ui, and joining a thread that was already joined throws, so a thread that
    // ends at once takes its place. The old one must be joined before the assignment, or the
    // program would terminate.
    ui = std::thread([] {});
    station.operation.automatic = 1;
    EXPECT_EQ(post("{\"command\": \"manual\"}", csrf.c_str()).status, 503u);
    // The test now drains in the place of the stopped thread. A command still waiting would switch
    // the station to manual here.
    http_command_drain();
    EXPECT_EQ(station.operation.automatic, 1) << "withdrawn, never carried out later";
}
