// Logins of the station page judged without a server: the answers and the
// cookie, the same refusal for an unknown name, the lockout and its doubling,
// the rule of TLS or loopback, the sessions' ends on the clock seam and their
// bound, and the checks of a changing request.
#include "page/http_auth.h"

#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "tests/scratch_folder.h"

// Both accounts share this password, so a login that fails for one and works for the other differs
// in the user alone. Some request bodies below spell it out and must change with it.
static const char PASSWORD[] = "correct horse";

// Calls the login functions directly with hand-built requests, on a real users file holding one
// operator and one viewer. Sessions, failure records and users are global state, so they are reset
// around each test. The clock is pinned, and time passes only through advance_ms().
class HttpAuth : public ::testing::Test {
protected:
    char dir[32] = "/tmp/zendro-auth-XXXXXX";
    std::string log_path;
    uint32_t now = 1000000;
    void SetUp() override
    {
        ASSERT_TRUE(users_crypto_init());
        log_path = scratch_open(dir);
        std::string file = std::string(dir) + "/Users.cfg";
        char why[256];
        ASSERT_TRUE(users_set_password(file.c_str(), "op", PASSWORD, USERS_OPERATOR, why, sizeof why)) << why;
        ASSERT_TRUE(users_set_password(file.c_str(), "view", PASSWORD, USERS_VIEWER, why, sizeof why)) << why;
        // The load answers the number of users read, here the two just written.
        ASSERT_EQ(users_load(file.c_str()), 2);
        sessions_reset();
        // With the tick held still, lock times and session ages come out exact, whatever time the
        // password checks themselves take.
        clock_set_tick(now);
    }
    void TearDown() override
    {
        clock_release();
        sessions_reset();
        users_reset();
        scratch_close(dir);
    }
    void advance_ms(uint32_t ms)
    {
        now += ms;
        clock_set_tick(now);
    }
    // The request holds bare pointers, so the body is kept in held_body and a second call replaces
    // the body of the first request. Fields not set here stay zero: no TLS, cookie, token or
    // origin.
    http_auth_request request(const std::string &body, const char *address = "127.0.0.1", int loopback = 1)
    {
        held_body = body;
        http_auth_request r = {};
        r.body = held_body.data();
        r.body_length = held_body.size();
        r.address = address;
        r.loopback = loopback;
        r.host = "127.0.0.1:8080";
        return r;
    }
    // The name and password go into the JSON unescaped, so a caller can pass JSON escapes through
    // them. The request counts as loopback whatever the address, which lets the lockout tests use
    // several addresses without TLS.
    http_auth_answer login(const char *user, const char *password, const char *address = "127.0.0.1")
    {
        http_auth_request r = request(std::string("{\"user\": \"") + user + "\", \"password\": \"" + password + "\"}",
                                      address);
        http_auth_answer a;
        http_auth_login(&r, &a);
        return a;
    }
    std::string held_body;
};

// The token of a Set-Cookie value, as a browser sends it back.
static std::string cookie_of(const http_auth_answer &a)
{
    // Keeps "zendro_session=" and the token, and drops the attributes from the first semicolon on.
    return a.set_cookie.substr(0, a.set_cookie.find(';'));
}

TEST_F(HttpAuth, ALoginGivesTheCookieAndTheSessionDocument)
{
    http_auth_answer a = login("op", PASSWORD);
    ASSERT_EQ(a.status, 200u) << a.body;
    EXPECT_EQ(a.set_cookie.find("zendro_session="), 0u);
    EXPECT_EQ(cookie_of(a).size(), strlen("zendro_session=") + 64) << "256 bits as hexadecimal";
    EXPECT_NE(a.set_cookie.find("; HttpOnly; SameSite=Strict; Path=/"), std::string::npos) << a.set_cookie;
    EXPECT_EQ(a.set_cookie.find("Secure"), std::string::npos) << "no Secure over plain HTTP";
    EXPECT_NE(a.body.find("\"user\":\"op\""), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("\"role\":\"operator\""), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("\"csrf\":\""), std::string::npos) << a.body;
    EXPECT_NE(scratch_log_taken(log_path).find("AUTH: uzivatel op (operator) prihlasen z 127.0.0.1"),
              std::string::npos);

    // The same kind of remote address is refused over plain HTTP in the bad request cases; here
    // tls alone makes the login acceptable.
    http_auth_request r = request("", "192.0.2.7", 0);
    r.tls = 1;
    r.body = "{\"user\": \"view\", \"password\": \"correct horse\"}";
    r.body_length = strlen(r.body);
    http_auth_login(&r, &a);
    ASSERT_EQ(a.status, 200u) << "TLS from anywhere";
    EXPECT_NE(a.set_cookie.find("; Secure"), std::string::npos);
    // A copy is needed, since each later call writes its answer into the same a while r.cookie
    // goes on pointing at this text.
    std::string cookie = cookie_of(a);
    r.cookie = cookie.c_str();
    http_auth_session(&r, &a);
    EXPECT_NE(a.body.find("\"role\":\"viewer\""), std::string::npos) << a.body;
    http_auth_logout(&r, &a);
    EXPECT_NE(a.set_cookie.find("Max-Age=0"), std::string::npos);
    // The request still carries the old cookie, so the 401 shows that the session itself was ended
    // and not just the browser's cookie cleared.
    http_auth_session(&r, &a);
    EXPECT_EQ(a.status, 401u) << "the session ended with the logout";
}

TEST_F(HttpAuth, WrongNameAndWrongPasswordAreOneAnswer)
{
    http_auth_answer unknown = login("nobody", PASSWORD);
    http_auth_answer wrong = login("op", "not the password");
    EXPECT_EQ(unknown.status, 401u);
    EXPECT_EQ(wrong.status, 401u);
    // Equal bodies keep a client from learning which names exist, and both attempts still count as
    // failures.
    EXPECT_EQ(unknown.body, wrong.body);
    EXPECT_TRUE(unknown.set_cookie.empty());
    EXPECT_EQ(sessions_failures_total(), 2u);
}

// The name of a failed login is the client's: a line break or an escape in it
// must not forge a line of the log or move a terminal's cursor.
TEST_F(HttpAuth, AFailedLoginsNameStaysOnItsOwnLogLine)
{
    // The doubled backslashes reach the parser as JSON escapes, which it turns into real control
    // characters. Repeating up to the lock makes the lockout message, which quotes the name too,
    // appear in the log as well.
    for (int i = 0; i < SESSION_LOCK_FAILURES; i++)
        EXPECT_EQ(login("x\\r\\nAUTH: forged\\u001b[2J", "wrong password").status, 401u);
    std::string log = scratch_log_text(log_path);
    EXPECT_EQ(log.find("\nAUTH: forged"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    // CR and LF each become one blank, hence the two blanks after x. The escape character becomes
    // one too, and its "[2J" stays as plain text.
    EXPECT_NE(log.find("AUTH: chybne prihlaseni uzivatele x  AUTH: forged [2J z 127.0.0.1"), std::string::npos)
        << log;
    EXPECT_NE(log.find("AUTH: uzivatel x  AUTH: forged [2J zablokovan"), std::string::npos) << log;
}

TEST_F(HttpAuth, BadRequestsAreRefusedBeforeAnyPasswordIsLookedAt)
{
    // A body that names the user twice is refused instead of one of the two being picked. The last
    // two cases carry the right password and are turned away for the missing TLS and the foreign
    // origin.
    struct {
        std::string body;
        const char *address;
        int loopback;
        const char *origin;
        unsigned status;
    } cases[] = {
        {"{\"user\": \"op\"}", "127.0.0.1", 1, nullptr, 400},
        {"{\"user\": 1, \"password\": \"x\"}", "127.0.0.1", 1, nullptr, 400},
        {"not json", "127.0.0.1", 1, nullptr, 400},
        {"{\"user\": \"op\", \"user\": \"x\", \"password\": \"correct horse\"}", "127.0.0.1", 1, nullptr, 400},
        {std::string(5000, ' ') + "{}", "127.0.0.1", 1, nullptr, 400},
        {"{\"user\": \"op\", \"password\": \"correct horse\"}", "192.0.2.7", 0, nullptr, 403},
        {"{\"user\": \"op\", \"password\": \"correct horse\"}", "127.0.0.1", 1, "http://evil.example", 403},
    };
    for (auto &c : cases) {
        http_auth_request r = request(c.body, c.address, c.loopback);
        r.origin = c.origin;
        http_auth_answer a;
        http_auth_login(&r, &a);
        EXPECT_EQ(a.status, c.status) << c.body.substr(0, 60);
        EXPECT_TRUE(a.set_cookie.empty());
    }
    // Refused requests leave the failure count alone, so they cannot lock a user out.
    EXPECT_EQ(sessions_failures_total(), 0u);
    EXPECT_NE(scratch_log_text(log_path).find("bez TLS odmitnuto"), std::string::npos);
}

TEST_F(HttpAuth, FiveFailuresLockTheUserForAMinuteDoublingUpToAnHour)
{
    for (int i = 0; i < SESSION_LOCK_FAILURES; i++)
        EXPECT_EQ(login("op", "wrong password", "127.0.0.2").status, 401u) << i;
    http_auth_answer a = login("op", PASSWORD, "127.0.0.3");
    EXPECT_EQ(a.status, 429u) << "the user is locked from every address, the right password too";
    EXPECT_EQ(a.retry_after_s, 60);
    EXPECT_NE(scratch_log_text(log_path).find("AUTH: uzivatel op zablokovan na 60 s"), std::string::npos);
    EXPECT_EQ(login("view", PASSWORD, "127.0.0.2").status, 429u) << "and the address for every user";
    EXPECT_EQ(login("view", PASSWORD, "127.0.0.4").status, 200u);
    // Each round waits out exactly the lock that remains. The failure count outlives the lock, so
    // one more wrong password locks again for twice as long: 60 gives 120, and after 1920 the
    // doubled 3840 is cut to 3600.
    int expected[] = {120, 240, 480, 960, 1920, 3600, 3600};
    for (int s : expected) {
        advance_ms(sessions_locked_s("op", "") * 1000u);
        EXPECT_EQ(login("op", "wrong password", "127.0.0.5").status, 401u);
        EXPECT_EQ(sessions_locked_s("op", ""), s);
    }
    advance_ms(3600 * 1000u);
    EXPECT_EQ(login("op", PASSWORD, "127.0.0.5").status, 200u);
    EXPECT_EQ(login("op", "wrong password", "127.0.0.6").status, 401u);
    EXPECT_EQ(sessions_locked_s("op", "127.0.0.6"), 0) << "a success starts the count again";
}

TEST_F(HttpAuth, FailureRecordsAreBoundedAndAgedOut)
{
    char address[32];
    // Twice as many addresses fail as there are records, one millisecond apart so that their ages
    // differ. The user x fails in every round, which keeps that record the most recently used.
    for (int i = 0; i < SESSION_FAILURE_RECORDS * 2; i++) {
        snprintf(address, sizeof address, "10.0.%d.%d", i / 256, i % 256);
        advance_ms(1);
        for (int k = 0; k < SESSION_LOCK_FAILURES; k++)
            sessions_failed("x", address);
    }
    // The buffer still holds the address of the last round.
    EXPECT_GT(sessions_locked_s("", address), 0) << "the newest record is kept";
    EXPECT_EQ(sessions_locked_s("", "10.0.0.0"), 0) << "the oldest gave way";
    EXPECT_GT(sessions_locked_s("x", ""), 0) << "the user's record, locked and in use, stays";
    // Waiting for the record age plus the longest lock passes both limits, even if the age were to
    // count only from the end of a lock.
    advance_ms(SESSION_FAILURE_AGE_MS + SESSION_LOCK_LONGEST_S * 1000u);
    EXPECT_EQ(sessions_locked_s("x", address), 0);
}

TEST_F(HttpAuth, SessionsEndWhenIdleOrOldAndAtMostTheBoundStayOpen)
{
    char token[SESSION_TOKEN_TEXT];
    session_info s;
    ASSERT_TRUE(sessions_open("op", USERS_OPERATOR, token, &s));
    // One second short of the idle limit, so the lookup succeeds and starts the idle time again.
    advance_ms(SESSION_IDLE_MS - 1000);
    EXPECT_TRUE(sessions_find(token, &s)) << "a request keeps it";
    // Each step stays under the idle limit, so only the session's age can end it. With the step
    // before the loop there are up to 25 steps of 29 min 59 s: 24 of them make 11 h 59 min 36 s,
    // just inside 12 hours, and the 25th goes past.
    for (int i = 0; i < 24; i++) {
        advance_ms(SESSION_IDLE_MS - 1000);
        if (!sessions_find(token, &s))
            break;
    }
    EXPECT_FALSE(sessions_find(token, &s)) << "12 h after the login, however busy";
    ASSERT_TRUE(sessions_open("op", USERS_OPERATOR, token, &s));
    // Exactly the idle time is already too long; the session has to be used before it is reached.
    advance_ms(SESSION_IDLE_MS);
    EXPECT_FALSE(sessions_find(token, &s)) << "30 min without a request";

    char first[SESSION_TOKEN_TEXT], last[SESSION_TOKEN_TEXT];
    ASSERT_TRUE(sessions_open("op", USERS_OPERATOR, first, &s));
    // Together with the first one this opens one session more than the bound. The millisecond
    // between them makes the first clearly the oldest, so it is the one given up, and the new
    // login still succeeds.
    for (int i = 0; i < SESSIONS_MAX; i++) {
        advance_ms(1);
        ASSERT_TRUE(sessions_open("op", USERS_OPERATOR, last, &s));
    }
    EXPECT_EQ(sessions_count(), SESSIONS_MAX);
    EXPECT_FALSE(sessions_find(first, &s)) << "the oldest ended first";
    EXPECT_TRUE(sessions_find(last, &s));
}

TEST_F(HttpAuth, AChangingRequestNeedsAnOperatorsSessionItsTokenAndOurOrigin)
{
    http_auth_answer op = login("op", PASSWORD), viewer = login("view", PASSWORD);
    std::string op_cookie = cookie_of(op), viewer_cookie = cookie_of(viewer);
    // The 8 skips the characters of "csrf":" with its quotes and colon, and the token is the 64
    // characters after them.
    std::string csrf = op.body.substr(op.body.find("\"csrf\":\"") + 8, 64);
    // No valid session gives 401; a valid one lacking the operator role, the right token or the
    // right origin gives 403. An absent origin is accepted, but the text "null", which browsers
    // send for an opaque origin, is refused. The accepted origin matches the host that request()
    // sets.
    struct {
        const char *cookie, *csrf, *origin;
        unsigned status;  // 0: taken
    } cases[] = {
        {op_cookie.c_str(), csrf.c_str(), "http://127.0.0.1:8080", 0},
        {op_cookie.c_str(), csrf.c_str(), nullptr, 0},
        {nullptr, csrf.c_str(), nullptr, 401},
        {"zendro_session=0123", csrf.c_str(), nullptr, 401},
        {viewer_cookie.c_str(), csrf.c_str(), nullptr, 403},
        {op_cookie.c_str(), nullptr, nullptr, 403},
        {op_cookie.c_str(), "0000000000000000000000000000000000000000000000000000000000000000", nullptr, 403},
        {op_cookie.c_str(), csrf.c_str(), "http://evil.example", 403},
        {op_cookie.c_str(), csrf.c_str(), "null", 403},
    };
    for (auto &c : cases) {
        http_auth_request r = request("");
        r.cookie = c.cookie;
        r.csrf = c.csrf;
        r.origin = c.origin;
        session_info s;
        http_auth_answer a;
        int taken = http_auth_operator(&r, &s, &a);
        // The answer's status is read only after a refusal; an accepted request is mapped to 0 to
        // fit the table.
        EXPECT_EQ(taken ? 0u : a.status, c.status) << (c.cookie ? c.cookie : "-") << " " << (c.origin ? c.origin : "-");
    }
}

TEST(HttpAuthCookie, FindsTheSessionAmongOtherCookies)
{
    std::string hex(64, 'a');
    char token[SESSION_TOKEN_TEXT];
    EXPECT_TRUE(http_auth_cookie_token(("a=b; zendro_session=" + hex + "; c=d").c_str(), token));
    EXPECT_EQ(std::string(token), hex);
    // The token must be exactly 64 hexadecimal digits, so 63 and 65 both fail, and so does G. The
    // cookie's name must match whole, which rules out the one with x in front.
    for (std::string bad : {std::string("zendro_session=") + std::string(63, 'a'),
                            "zendro_session=" + std::string(64, 'G'), "xzendro_session=" + hex, std::string(""),
                            "zendro_session=" + hex + "a"})
        EXPECT_FALSE(http_auth_cookie_token(bad.c_str(), token)) << bad;
    // A null pointer stands for a request without a cookie header, as in the requests built above.
    EXPECT_FALSE(http_auth_cookie_token(nullptr, token));
}
