// The station page's server on 127.0.0.1 with a port the system picks: the
// routes and their headers, the event stream, kept-alive and pipelined
// connections, and bad input (traversal in every spelling, other methods,
// huge headers, a thousand connections, stalled clients, a Host of another
// server, one host that takes every connection or event stream), none of
// which reaches a file outside the journal folder or stops the server.
#include "page/http_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/station.h"
#include "console/skyplot.h"
#include "control/control.h"
#include "page/http_heads.h"
#include "page/http_snapshot.h"
#include "tests/file_text.h"
#include "tests/loopback.h"
#include "tests/open_fds.h"
#include "tests/scratch_folder.h"
#include "tests/web_test_server.h"

// This text stands in a file beside the journal folder and in one inside it that is not a day
// file, so finding it in a reply shows that the wrong file was served.
static const char SECRET[] = "outside the journal folder";

// The server started on 127.0.0.1 and `port` (0: the system picks one),
// serving the journal from `journal`, answering `names` too.
static int start_server(int port, const std::string &journal = "", const char *names = "")
{
    // Returns 0 both when the address does not parse and when the server does not start. With port
    // 0 the caller has to ask http_server_port() for the real one.
    listen_address a;
    return listen_address_parse(("127.0.0.1:" + std::to_string(port)).c_str(), &a) &&
           http_server_start(&a, journal.c_str(), names);
}

// A connection from the loopback address `from` (any of 127.0.0.0/8, so that
// a test has more than one client host).
static int connect_to(int port, const char *from = "127.0.0.1")
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Source port 0 lets the system choose. Binding before connecting is what makes the server see
    // `from` as the client's address, on which the per-host limits depend.
    sockaddr_in source = test_loopback(0), a = test_loopback(port);
    inet_pton(AF_INET, from, &source.sin_addr);
    if (fd >= 0 && (bind(fd, (sockaddr *)&source, sizeof source) != 0 || connect(fd, (sockaddr *)&a, sizeof a) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes, `until` appears, or `ms` pass without a byte.
static std::string read_reply(int fd, int ms = 5000, const char *until = nullptr)
{
    std::string got;
    char buf[8192];
    for (;;) {
        // The wait begins anew after each chunk, so `ms` limits the silence between chunks and not
        // the whole read. A timeout, a close and an error all return what has arrived so far.
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, (size_t)n);
        if (until && got.find(until) != std::string::npos)
            break;
    }
    return got;
}

// Reads up to the server's close, so the request should be one after which the server closes;
// otherwise the call lasts until five seconds of silence have passed. A failed connection gives
// text without a status line, which status_of() turns into 0.
static std::string round_trip(int port, const std::string &request, const char *from = "127.0.0.1")
{
    int fd = connect_to(port, from);
    if (fd < 0)
        return "<no connection>";
    // MSG_NOSIGNAL keeps a send to a connection the server has already closed from raising
    // SIGPIPE, which would end the whole test program.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply = read_reply(fd);
    close(fd);
    return reply;
}

// Asks for "Connection: close" because round_trip() reads until the server closes.
static std::string get(int port, const std::string &target, const char *method = "GET",
                       const char *from = "127.0.0.1")
{
    return round_trip(
        port, std::string(method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", from);
}

// 0 stands for no answer at all, such as a connection closed unanswered. The number starts after
// the nine characters of "HTTP/1.1 ".
static int status_of(const std::string &reply)
{
    return reply.compare(0, 9, "HTTP/1.1 ") == 0 ? atoi(reply.c_str() + 9) : 0;
}

static std::string header(const std::string &reply, const std::string &name)
{
    // Starting the match at a line break keeps the name from matching the tail of a longer one, as
    // Host would in X-Forwarded-Host. The 4 added below counts that line break plus the colon and
    // space.
    size_t at = reply.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "";
    at += name.size() + 4;
    return reply.substr(at, reply.find("\r\n", at) - at);
}

class HttpServerTest : public testing::Test {
protected:
    // mkdtemp() replaces the X characters in place, so this has to be a writable array.
    char dir[64] = "/tmp/zendro-http-XXXXXX";
    std::string journal, day;
    int port = 0;

    void SetUp() override
    {
        ASSERT_FALSE(scratch_open(dir).empty());
        station_reset();
        skyplot_reset();
        control_init(0);
        journal = std::string(dir) + "/journal";
        ASSERT_EQ(mkdir(journal.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((journal + "/2026").c_str(), 0755), 0);
        day = std::string(708, 'd');
        ASSERT_TRUE(write_text(journal + "/2026/2026_01_02.dbf", day));
        ASSERT_TRUE(write_text(std::string(dir) + "/secret.txt", SECRET));
        ASSERT_TRUE(write_text(journal + "/secret.txt", SECRET));
        ASSERT_EQ(symlink("../../secret.txt", (journal + "/2026/2026_01_03.dbf").c_str()), 0);
        ASSERT_EQ(symlink("..", (journal + "/2027").c_str()), 0);
        ASSERT_EQ(start_server(0, journal), 1);
        port = http_server_port();
        ASSERT_GT(port, 0);
    }
    void TearDown() override
    {
        http_server_stop();
        EXPECT_EQ(http_server_port(), 0);
        scratch_close(dir);
    }
};

TEST_F(HttpServerTest, RoutesAnswerWithTheirTypesAndTheSecurityHeaders)
{
    // The body text is looked for in the whole reply, which is why the case for "null" includes
    // the blank line that ends the headers. The query in "?x=1" must not change the route, and
    // "/journal" without its slash is no route.
    struct {
        const char *target;
        int status;
        const char *type;
        const char *body_has;
    } cases[] = {
        {"/", 200, "text/html; charset=utf-8", "<canvas id=\"sky\""},
        {"/api/status", 200, "application/json; charset=utf-8", "\"pages\":["},
        {"/api/status?x=1", 200, "application/json; charset=utf-8", "\"seq\":1"},
        {"/api/scene", 200, "application/json; charset=utf-8", "\"items\":["},
        {"/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", "\nzendro_build_info{version=\""},
        {"/api/passes", 200, "application/json; charset=utf-8", "{\"passes\":["},
        {"/api/passes/current", 200, "application/json; charset=utf-8", "\r\n\r\nnull"},
        {"/api/passes/7", 404, "text/plain; charset=utf-8", "404"},
        {"/api/passes/", 404, "text/plain; charset=utf-8", "404"},
        {"/journal/", 200, "text/html; charset=utf-8", "<a href=\"2026_01_02.dbf\">"},
        {"/journal/2026_01_02.dbf", 200, "application/octet-stream", "dddd"},
        {"/journal/2026_01_0%32.dbf", 200, "application/octet-stream", "dddd"},  // decoded, then exact
        {"/journal", 404, "text/plain; charset=utf-8", "404"},
        {"/nothing", 404, "text/plain; charset=utf-8", "404"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        std::string reply = get(port, c.target);
        EXPECT_EQ(status_of(reply), c.status);
        EXPECT_EQ(header(reply, "Content-Type"), c.type);
        EXPECT_NE(reply.find(c.body_has), std::string::npos);
        EXPECT_EQ(header(reply, "X-Frame-Options"), "DENY");
        EXPECT_EQ(header(reply, "X-Content-Type-Options"), "nosniff");
        // The policy is checked for the 404 replies too, not just for the pages that exist.
        std::string csp = header(reply, "Content-Security-Policy");
        EXPECT_NE(csp.find("default-src 'none'"), std::string::npos);
        EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos);
        EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos);
    }
    std::string page = get(port, "/");
    // The page's inline script is allowed by its hash and not by unsafe-inline, so a script that
    // no longer matches the hash would be blocked by the browser.
    EXPECT_NE(header(page, "Content-Security-Policy").find("script-src 'sha256-"), std::string::npos);
    EXPECT_NE(get(port, "/journal/").find("2026_01_02.dbf"), std::string::npos);
    EXPECT_EQ(get(port, "/journal/").find("2026_01_03"), std::string::npos);  // a symbolic link
    EXPECT_EQ(header(get(port, "/journal/2026_01_02.dbf"), "Content-Length"), std::to_string(day.size()));
}

TEST_F(HttpServerTest, HeadAnswersHeadersWithoutABody)
{
    // "/events" is the case to watch: a GET there stays open, but a HEAD must send the headers and
    // end, since get() reads until the close.
    for (const char *target : {"/", "/api/status", "/events", "/journal/2026_01_02.dbf"}) {
        SCOPED_TRACE(target);
        std::string reply = get(port, target, "HEAD");
        EXPECT_EQ(status_of(reply), 200);
        EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), "");
    }
}

TEST_F(HttpServerTest, NothingOutsideTheJournalFolderIsServedHoweverTheNameIsSpelt)
{
    // The spellings cover plain and encoded dots and slashes, double encoding, backslashes,
    // overlong UTF-8 for a dot (%c0%ae), NUL bytes and broken escapes. %252e decodes once to the
    // text %2e and must not be decoded again. Others name the two symbolic links, a year folder or
    // a name in the wrong case.
    const char *targets[] = {
        "/journal/../secret.txt",          "/journal/..%2fsecret.txt",       "/journal/%2e%2e/secret.txt",
        "/journal/%2e%2e%2f%2e%2e%2fsecret.txt", "/journal/%252e%252e%252fsecret.txt", "/journal/secret.txt",
        "/journal/2026_01_03.dbf",         "/journal/2026/2026_01_02.dbf",   "/journal//etc/passwd",
        "/journal/2026_01_02.dbf/",        "/journal/2026_01_02.DBF",        "/journal/2027_01_02.dbf",
        "/journal/%2fetc%2fpasswd",        "/journal/..\\..\\secret.txt",   "/../secret.txt",
        "/%2e%2e/%2e%2e/etc/passwd",       "/journal/2026_01_0%00.dbf",      "//secret.txt",
        "/journal/....//....//secret.txt", "/journal/%c0%ae%c0%ae/secret.txt", "/journal/%00",
        "/%00", "/api/status%00", "/journal/%zz%2",
    };
    for (const char *target : targets) {
        SCOPED_TRACE(target);
        std::string reply = get(port, target);
        int status = status_of(reply);
        // Which of the two codes comes back depends on whether the target is malformed or merely
        // unknown; both count as a refusal here.
        EXPECT_TRUE(status == 404 || status == 400) << status;
        EXPECT_EQ(reply.find("<li>"), std::string::npos);  // not even the listing
        EXPECT_EQ(reply.find(SECRET), std::string::npos);
        EXPECT_EQ(reply.find("root:"), std::string::npos);
    }
}

TEST_F(HttpServerTest, MethodsOtherThanGetAndHeadAreRefused)
{
    // BREW stands for a method an HTTP parser need not know, so 501 is accepted beside 405. The
    // four body bytes show that a refusal also copes with a request that carries a body.
    for (const char *method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE", "PROPFIND", "BREW"}) {
        SCOPED_TRACE(method);
        std::string reply = round_trip(port, std::string(method) +
                                               " /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n"
                                               "Connection: close\r\n\r\nabcd");
        int status = status_of(reply);
        EXPECT_TRUE(status == 405 || status == 501) << status;
        EXPECT_EQ(reply.find("\"pages\""), std::string::npos);
    }
    EXPECT_EQ(header(get(port, "/", "POST"), "Allow"), "GET, HEAD");
}

TEST_F(HttpServerTest, MalformedAndOversizedRequestsAreRefused)
{
    const std::string huge_header =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n";
    std::string many_headers = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // No single header is large here, at 28 to 30 bytes a line, but 400 of them add up to 11890
    // bytes. This tests the total, where the case above tests one long header.
    for (int i = 0; i < 400; i++)
        many_headers += "X-H" + std::to_string(i) + ": vvvvvvvvvvvvvvvvvvvv\r\n";
    many_headers += "\r\n";
    const std::string requests[] = {
        huge_header,
        many_headers,
        "GET /" + std::string(10000, 'p') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GARBAGE\r\n\r\n",
        "GET / HTTP/9.9\r\n\r\n",
    };
    for (const std::string &request : requests) {
        SCOPED_TRACE(request.substr(0, 40));
        int status = status_of(round_trip(port, request));
        // Status 0 is accepted because the server may close without a reply when it cannot make
        // sense of the request.
        EXPECT_TRUE(status == 0 || status >= 400) << status;
    }
    EXPECT_EQ(status_of(get(port, "/")), 200);  // and the server still answers
}

TEST_F(HttpServerTest, AThousandConnectionsAtOnceLeaveTheServerServing)
{
    rlimit lim;
    getrlimit(RLIMIT_NOFILE, &lim);
    // The client sockets and the server's own come out of one process limit, so the soft limit is
    // set to 4096 or to the hard limit if that is lower.
    lim.rlim_cur = lim.rlim_max < 4096 ? lim.rlim_max : 4096;
    setrlimit(RLIMIT_NOFILE, &lim);
    std::vector<int> fds;
    for (int i = 0; i < 1000; i++) {
        // Non-blocking sockets let the loop start all connections without waiting for any. The
        // result of connect() is ignored on purpose, as it normally reports that the connection is
        // still in progress.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a = test_loopback(port);
        if (fd < 0)
            break;
        connect(fd, (sockaddr *)&a, sizeof a);
        fds.push_back(fd);
    }
    // Fewer than 1000 is tolerated in case descriptors run out, but with far fewer the test would
    // not show much.
    EXPECT_GE(fds.size(), 900u);
    // Each connection is either served or closed by the server; none hangs.
    int answered = 0;
    const char request[] = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    for (int fd : fds)
        send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    for (int fd : fds) {
        int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        if (status_of(read_reply(fd, 15000)) == 200)
            answered++;
        close(fd);
    }
    // All of these come from one host, so its limit lets just some through and the number depends
    // on timing. At least one must be answered.
    EXPECT_GT(answered, 0);
    // Once the closed ones have left their threads, it serves again.
    EXPECT_TRUE(test_wait_until([&] { return status_of(get(port, "/api/status")) == 200; }));
}

// Every place taken by heads that come a byte a second, from four hosts: a
// fifth host is served all the same, in the place of the head that has
// waited longest, and every slow head is cut at its own deadline, which the
// bytes do not put off.
TEST_F(HttpServerTest, SlowHeadsAreCutAtTheirDeadlineAndANewcomerTakesThePlaceOfOne)
{
    typedef std::chrono::steady_clock::time_point moment;
    auto ms_since = [](moment t) {
        return (long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
            .count();
    };
    struct slow {
        int fd;
        moment opened;
        long closed_after_ms;  // -1 while open
    };
    std::vector<slow> stalled;
    for (int i = 0; i < HTTP_MAX_CONNECTIONS; i++) {
        std::string from = "127.0.0." + std::to_string(2 + i / HTTP_PER_HOST_CONNECTIONS);
        int fd = connect_to(port, from.c_str());
        ASSERT_GE(fd, 0);
        send(fd, "GET / HTTP/1.1\r\nHost:", 21, MSG_NOSIGNAL);
        stalled.push_back({fd, std::chrono::steady_clock::now(), -1});
    }
    auto trickle = [&] {
        int open = 0;
        for (slow &s : stalled) {
            if (s.closed_after_ms >= 0)
                continue;
            char c;
            ssize_t n = recv(s.fd, &c, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                s.closed_after_ms = ms_since(s.opened);
            else
                open += send(s.fd, " ", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
        }
        return open;
    };
    std::string newcomer;
    EXPECT_TRUE(test_wait_until([&] {
        trickle();
        newcomer = get(port, "/api/status", "GET", "127.0.0.6");
        return status_of(newcomer) == 200;
    }, 8000)) << newcomer;
    moment start = std::chrono::steady_clock::now();
    while (trickle() > 0 && ms_since(start) < (HTTP_HEAD_S + 10) * 1000L)
        usleep(200 * 1000);
    for (const slow &s : stalled) {
        EXPECT_GE(s.closed_after_ms, 0) << "a slow head outlived its deadline";
        EXPECT_LE(s.closed_after_ms, (HTTP_HEAD_S + 3) * 1000L);
        close(s.fd);
    }
    EXPECT_EQ(status_of(get(port, "/api/status")), 200);
}

TEST_F(HttpServerTest, EventStreamSendsTheSceneOnceThenEverySnapshotAndEndsWithTheServer)
{
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    const char request[] = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    std::string got = read_reply(fd, 5000, "\"seq\":1,");
    EXPECT_EQ(header(got, "Content-Type"), "text/event-stream");
    EXPECT_NE(got.find("event: scene\ndata: {\"w\":563,\"h\":575,"), std::string::npos);
    EXPECT_NE(got.find("event: status\ndata: {\"seq\":1,"), std::string::npos);
    station.antenna.azimuth_tenths = 1234;
    http_snapshot_take();
    got = read_reply(fd, 5000, "\"seq\":2,");
    EXPECT_NE(got.find("\"seq\":2,"), std::string::npos);
    EXPECT_NE(got.find("\"azimuth\":123.4"), std::string::npos);
    EXPECT_EQ(got.find("event: scene"), std::string::npos);
    http_server_stop();
    char byte;
    pollfd p = {fd, POLLIN, 0};
    std::string rest;
    while (poll(&p, 1, 5000) > 0 && recv(fd, &byte, 1, 0) == 1)
        rest += byte;
    EXPECT_EQ(rest.find("\"seq\":3"), std::string::npos);
    close(fd);
}

// How often `what` stands in `text`.
static int count_of(const std::string &text, const std::string &what)
{
    // Unlike a search that moves on by one character, this one skips each match whole, so `what`
    // must not be empty or the loop would stay in place.
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        n++;
    return n;
}

// Reads from `fd` until `what` has come `n` times, the peer closes, or `ms` pass.
// Reads while `more(got)` holds and bytes come, for at most about `ms`.
template <typename More>
static std::string read_while(int fd, More more, int ms)
{
    std::string got;
    char buf[65536];
    // The condition is tested before the first read, so nothing is read if it is already met. Each
    // round counts as 10 ms even when bytes arrive sooner, which makes the limit approximate.
    for (int waited = 0; more(got) && waited < ms; waited += 10) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0)
            continue;
        ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r <= 0)
            break;
        got.append(buf, (size_t)r);
    }
    return got;
}

static std::string read_until_count(int fd, const std::string &what, int n, int ms = 10000)
{
    return read_while(fd, [&](const std::string &got) { return count_of(got, what) < n; }, ms);
}

// How many whole replies `got` holds, the answers to requests whose methods
// are `heads` (true for HEAD, whose reply has no body): each a head, then as
// many body bytes as its Content-Length says.
static size_t whole_replies(const std::string &got, const std::vector<bool> &heads)
{
    size_t at = 0, n = 0;
    for (; n < heads.size(); n++) {
        size_t end = got.find("\r\n\r\n", at);
        if (end == std::string::npos)
            break;
        // The head keeps its closing blank line so that header() finds a line break after the last
        // header as well.
        std::string head = got.substr(at, end + 4 - at);
        // A HEAD reply may state the length of a body it does not send, so that length must not be
        // skipped. For a GET with a 100 byte head and a Content-Length of 20, the next reply
        // starts 120 bytes on.
        size_t body = heads[n] ? 0 : strtoul(header(head, "Content-Length").c_str(), nullptr, 10);
        if (end + 4 + body > got.size())
            break;
        at = end + 4 + body;
    }
    return n;
}

// Reads the replies to `heads.size()` requests of a connection that stays
// open, each whole: a reply read only up to some text would leave the rest of
// its body to be taken for the next reply's start.
static std::string read_replies(int fd, const std::vector<bool> &heads, int ms = 10000)
{
    return read_while(fd, [&](const std::string &got) { return whole_replies(got, heads) < heads.size(); }, ms);
}

// How many of `fds` the server has closed (or reset) by now.
static int closed_by_server(const std::vector<int> &fds)
{
    int n = 0;
    for (int fd : fds) {
        char c;
        // Peeking without waiting leaves the data and the connection as they were. 0 means an
        // orderly close and an error other than "nothing yet" a reset; a waiting byte or EAGAIN
        // means still open.
        ssize_t r = recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
        n += r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    return n;
}

TEST_F(HttpServerTest, OneConnectionServesPipelinedRequestsUntilTheClientCloses)
{
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    std::string burst;
    std::vector<bool> heads;
    for (int i = 0; i < 100; i++) {
        // Multiples of 3 ask for the scene when even and send HEAD when odd; the rest ask for the
        // status. So 0 and 6 are scenes and 3 and 9 are HEADs, and `heads` below must follow the
        // same rule or the replies would be split in the wrong places.
        burst += std::string(i % 3 ? "GET /api/status" : i % 2 ? "HEAD /" : "GET /api/scene") +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        heads.push_back(i % 3 == 0 && i % 2);
    }
    ASSERT_EQ(send(fd, burst.data(), burst.size(), MSG_NOSIGNAL), (ssize_t)burst.size());
    std::string got = read_replies(fd, heads);
    EXPECT_EQ(count_of(got, "HTTP/1.1 200 OK\r\n"), 100);
    // Counting all status lines as well rules out an extra reply, for instance an error answer to
    // bytes left over from a request.
    EXPECT_EQ(count_of(got, "HTTP/1.1 "), 100);
    EXPECT_EQ(got.find("Connection: close"), std::string::npos);
    // A body a GET carries is read and dropped; the connection goes on.
    const char with_body[] = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc";
    // If the three body bytes stayed unread, they would become the start of the next request, and
    // the last one sent on this connection would fail.
    send(fd, with_body, sizeof with_body - 1, MSG_NOSIGNAL);
    got = read_replies(fd, {false});
    EXPECT_EQ(status_of(got), 200);
    EXPECT_NE(got.find("\"pages\":["), std::string::npos);
    const char last[] = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(fd, last, sizeof last - 1, MSG_NOSIGNAL);
    got = read_reply(fd);  // to the server's close
    EXPECT_EQ(status_of(got), 200);
    EXPECT_NE(got.find("\"pages\":["), std::string::npos);
    close(fd);
    // HTTP/1.0 closes after its one answer.
    got = round_trip(port, "GET /api/status HTTP/1.0\r\n\r\n");
    EXPECT_EQ(status_of(got), 200);
    EXPECT_EQ(header(got, "Connection"), "close");
}

TEST_F(HttpServerTest, AHostThatNamesAnotherServerIsRefused)
{
    std::string p = std::to_string(port);
    // The server's own addresses pass. A well-formed foreign name gets 421, and an empty,
    // malformed or repeated Host gets 400 whichever of the two comes first. X-Forwarded-Host does
    // not make up for a foreign Host.
    struct {
        std::string head;
        int status;
    } cases[] = {
        {"Host: 127.0.0.1:" + p, 200},
        {"Host: localhost:" + p, 200},
        {"Host: [::1]:" + p, 200},
        {"Host: rebound.example:" + p, 421},
        {"Host: 192.0.2.1:" + p, 421},
        {"Host: station.example.org", 421},
        {"Host: ", 400},
        {"Host: a b", 400},
        {"Host: 127.0.0.1\r\nHost: rebound.example", 400},
        {"Host: rebound.example\r\nHost: 127.0.0.1", 400},
        {"X-Forwarded-Host: 127.0.0.1\r\nHost: rebound.example", 421},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.head);
        for (const char *target : {"/api/status", "/journal/2026_01_02.dbf", "/nothing"}) {
            std::string reply = round_trip(port, std::string("GET ") + target + " HTTP/1.1\r\n" + c.head +
                                                     "\r\nConnection: close\r\n\r\n");
            // The Host is judged before the route: "/nothing" gives 404 under an accepted name but
            // 421 or 400 under the others, like the targets that exist.
            EXPECT_EQ(status_of(reply), c.status == 200 && strcmp(target, "/nothing") == 0 ? 404 : c.status)
                << target;
            if (c.status != 200) {
                EXPECT_EQ(reply.find("dddd"), std::string::npos);
                EXPECT_EQ(reply.find("\"pages\""), std::string::npos);
            }
        }
    }
    // Without a Host: HTTP/1.0 may, HTTP/1.1 may not.
    EXPECT_EQ(status_of(round_trip(port, "GET /api/status HTTP/1.0\r\n\r\n")), 200);
    EXPECT_EQ(status_of(round_trip(port, "GET /api/status HTTP/1.1\r\n\r\n")), 400);

    // The names a reverse proxy gives are ours once they are listed.
    http_server_stop();
    // The restarted server picks a new port, so the fixture's `port` has to be read again for the
    // requests below.
    ASSERT_EQ(start_server(0, journal, "station.example.org,proxy.lan"), 1);
    port = http_server_port();
    // Names are compared without regard to case, and a port of the proxy's own is accepted. Listed
    // names add to the loopback ones, which still work, while example.org below is refused
    // although it is the tail of a listed name.
    for (const char *host : {"station.example.org", "Proxy.LAN:8443", "127.0.0.1"}) {
        std::string reply = round_trip(port, std::string("GET /api/status HTTP/1.1\r\nHost: ") + host +
                                                 "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(status_of(reply), 200) << host;
    }
    EXPECT_EQ(status_of(round_trip(port, "GET / HTTP/1.1\r\nHost: example.org\r\nConnection: close\r\n\r\n")), 421);
}

// One host holds at most 8 connections, however slowly it sends: another host
// is served meanwhile, and the first is served again once it lets go.
TEST_F(HttpServerTest, OneHostCannotTakeEveryConnection)
{
    std::vector<int> held;
    for (int i = 0; i < HTTP_MAX_CONNECTIONS; i++) {
        int fd = connect_to(port, "127.0.0.2");
        ASSERT_GE(fd, 0);
        // The 18 bytes end inside the word Host, so the bytes sent later merely lengthen an
        // unfinished header name.
        send(fd, "GET / HTTP/1.1\r\nHo", 18, MSG_NOSIGNAL);
        held.push_back(fd);
    }
    const int refused = HTTP_MAX_CONNECTIONS - HTTP_PER_HOST_CONNECTIONS;
    EXPECT_TRUE(test_wait_until([&] { return closed_by_server(held) >= refused; }));
    for (int i = 0; i < 3; i++) {
        for (int fd : held)
            send(fd, "s", 1, MSG_NOSIGNAL);  // a byte now and then keeps them from idling out
        EXPECT_EQ(status_of(get(port, "/api/status")), 200);
        EXPECT_EQ(status_of(get(port, "/api/status", "GET", "127.0.0.3")), 200);
        // The host at its limit gets no reply, while two other hosts were just served.
        EXPECT_EQ(status_of(get(port, "/api/status", "GET", "127.0.0.2")), 0);
    }
    // The wait above accepted this many or more; the exact count here shows that none of the
    // permitted connections was dropped in the meantime.
    EXPECT_EQ(closed_by_server(held), refused);
    for (int fd : held)
        close(fd);
    EXPECT_TRUE(test_wait_until([&] { return status_of(get(port, "/api/status", "GET", "127.0.0.2")) == 200; }));
    EXPECT_EQ(status_of(get(port, "/api/status")), 200);
}

// A connection that ends frees its place and descriptor at once, not when the
// next connection happens to arrive.
TEST_F(HttpServerTest, AClosedConnectionFreesItsPlaceAndDescriptorAtOnce)
{
    // Taken with the server already running, so its own descriptors belong to the baseline. Each
    // connection costs two in this process, the client's end and the server's.
    int before = open_fds();
    for (int round = 0; round < 3; round++) {
        std::vector<int> fds;
        // Each round fills the host's whole quota, so places not given back would leave the next
        // round's connections without an answer. No new connection is made while waiting for the
        // count to fall, so nothing but the closing itself can bring it down.
        for (int i = 0; i < HTTP_PER_HOST_CONNECTIONS; i++) {
            int fd = connect_to(port, "127.0.0.2");
            ASSERT_GE(fd, 0);
            const char request[] = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
            EXPECT_EQ(status_of(read_until_count(fd, "\"pages\":[", 1)), 200) << round << " " << i;
            fds.push_back(fd);
        }
        for (int fd : fds)
            close(fd);
        EXPECT_TRUE(test_wait_until([&] { return open_fds() == before; }, 5000))
            << open_fds() << " descriptors, " << before << " before";
    }
}

// The event streams of one host are capped below its connections, so that it
// still loads the page and its documents; the cap counts only open streams.
TEST_F(HttpServerTest, OneHostHoldsAtMostFourEventStreams)
{
    const char request[] = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<int> streams;
    for (int i = 0; i < HTTP_PER_HOST_EVENTS; i++) {
        int fd = connect_to(port, "127.0.0.2");
        ASSERT_GE(fd, 0);
        send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        // Waiting for the first status makes sure this stream is open and counted before the next
        // one is tried.
        EXPECT_NE(read_reply(fd, 5000, "event: status").find("event: status"), std::string::npos);
        streams.push_back(fd);
    }
    int fifth = connect_to(port, "127.0.0.2");
    send(fifth, request, sizeof request - 1, MSG_NOSIGNAL);
    // The request does not ask for a close, so the read stops at the end of the refusal's text
    // instead of waiting out the silence.
    std::string refused = read_reply(fifth, 5000, "from this address\n");
    EXPECT_EQ(status_of(refused), 429);
    EXPECT_EQ(refused.find("event:"), std::string::npos);
    close(fifth);
    // The host has its four streams open, yet an ordinary request gets through, and so does a HEAD
    // of "/events", which opens no stream.
    EXPECT_EQ(status_of(get(port, "/api/status", "GET", "127.0.0.2")), 200);
    EXPECT_EQ(status_of(get(port, "/events", "HEAD", "127.0.0.2")), 200);
    int other = connect_to(port);
    send(other, request, sizeof request - 1, MSG_NOSIGNAL);
    EXPECT_NE(read_reply(other, 5000, "event: status").find("event: status"), std::string::npos);
    close(other);

    close(streams[0]);
    // Removed from the list so that the final loop does not close the same number twice, as the
    // system may have given it to a new socket by then.
    streams.erase(streams.begin());
    int again = -1;
    // The stream learns of its end when it next writes: a snapshot makes it.
    EXPECT_TRUE(test_wait_until([&] {
        http_snapshot_take();
        // Each attempt opens a new stream. A refused one is closed before the next try, and the
        // accepted one is left open in `again` for the close after the wait.
        again = connect_to(port, "127.0.0.2");
        send(again, request, sizeof request - 1, MSG_NOSIGNAL);
        std::string got = read_reply(again, 5000, "\r\n\r\n");
        if (status_of(got) == 200)
            return true;
        close(again);
        return false;
    }));
    close(again);
    for (int fd : streams)
        close(fd);
}

TEST(HttpStart, AnAddressInUseIsLoggedAndRefused)
{
    char dir[] = "/tmp/zendro-http-start-XXXXXX";
    std::string log = scratch_open(dir);
    ASSERT_FALSE(log.empty());
    ASSERT_EQ(start_server(0), 1);
    int taken = http_server_port();
    ASSERT_EQ(start_server(taken), 1);  // already running: nothing new
    http_server_stop();
    int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = test_loopback(0);
    ASSERT_EQ(bind(blocker, (sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(listen(blocker, 1), 0);
    socklen_t len = sizeof a;
    getsockname(blocker, (sockaddr *)&a, &len);
    EXPECT_EQ(start_server(ntohs(a.sin_port)), 0);
    EXPECT_EQ(http_server_port(), 0);
    close(blocker);
    log_flush();
    std::string text = file_text(log);
    EXPECT_NE(text.find("HTTP: str\xe1nka stanice na http://127.0.0.1:" + std::to_string(taken) + "/\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("HTTP: str\xe1nku stanice nelze spustit na 127.0.0.1:" + std::to_string(ntohs(a.sin_port)) +
                        ".\r\n"),
              std::string::npos);
    scratch_close(dir);
}

TEST(HttpHeads, AProgramThatEndsWithoutStoppingTheWatchEndsAtOnce)
{
    // The watch waits on its condition four times a second; a program that
    // exits while it waits must not wait for it in turn.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!http_heads_start(4))
            _exit(2);
        usleep(600 * 1000);  // the watch has waited twice by now
        exit(0);
    }
    int status = -1;
    pid_t ended = 0;
    for (int waited_ms = 0; waited_ms < 10000 && ended == 0; waited_ms += 10) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0)
            usleep(10 * 1000);
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_EQ(child, ended) << "the program hung in its exit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
