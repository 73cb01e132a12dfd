// The station page's server on 127.0.0.1 with a port the system picks: the
// routes and their headers, the event stream, and bad
// input (traversal in every spelling, other methods, huge headers, a
// thousand connections, stalled clients), none of which reaches a file
// outside the journal folder or stops the server.
#include "page/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "base/station.h"
#include "console/control.h"
#include "console/skyplot.h"
#include "page/http_snapshot.h"
#include "tests/file_text.h"
#include "tests/loopback.h"
#include "tests/web_test_server.h"

static const char SECRET[] = "outside the journal folder";

static int connect_to(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = test_loopback(port);
    if (fd >= 0 && connect(fd, (sockaddr *)&a, sizeof a) != 0) {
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

static std::string round_trip(int port, const std::string &request)
{
    int fd = connect_to(port);
    if (fd < 0)
        return "<no connection>";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply = read_reply(fd);
    close(fd);
    return reply;
}

static std::string get(int port, const std::string &target, const char *method = "GET")
{
    return round_trip(port, std::string(method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

static int status_of(const std::string &reply)
{
    return reply.compare(0, 9, "HTTP/1.1 ") == 0 ? atoi(reply.c_str() + 9) : 0;
}

static std::string header(const std::string &reply, const std::string &name)
{
    size_t at = reply.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "";
    at += name.size() + 4;
    return reply.substr(at, reply.find("\r\n", at) - at);
}

class HttpServerTest : public testing::Test {
protected:
    char dir[64] = "/tmp/zendro-http-XXXXXX";
    std::string journal, day;
    int port = 0;

    void SetUp() override
    {
        ASSERT_NE(mkdtemp(dir), nullptr);
        log_set_path((std::string(dir) + "/Zendro.log").c_str());
        log_init();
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
        snprintf(settings.journal_folder, sizeof settings.journal_folder, "%s", journal.c_str());
        ASSERT_EQ(http_server_start("127.0.0.1", 0), 1);
        port = http_server_port();
        ASSERT_GT(port, 0);
    }
    void TearDown() override
    {
        http_server_stop();
        EXPECT_EQ(http_server_port(), 0);
        log_flush();
        std::string cmd = std::string("rm -rf ") + dir;
        EXPECT_EQ(system(cmd.c_str()), 0);
        log_set_path("Zendro.log");
    }
};

TEST_F(HttpServerTest, RoutesAnswerWithTheirTypesAndTheSecurityHeaders)
{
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
        std::string csp = header(reply, "Content-Security-Policy");
        EXPECT_NE(csp.find("default-src 'none'"), std::string::npos);
        EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos);
        EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos);
    }
    std::string page = get(port, "/");
    EXPECT_NE(header(page, "Content-Security-Policy").find("script-src 'sha256-"), std::string::npos);
    EXPECT_NE(get(port, "/journal/").find("2026_01_02.dbf"), std::string::npos);
    EXPECT_EQ(get(port, "/journal/").find("2026_01_03"), std::string::npos);  // a symbolic link
    EXPECT_EQ(header(get(port, "/journal/2026_01_02.dbf"), "Content-Length"), std::to_string(day.size()));
}

TEST_F(HttpServerTest, HeadAnswersHeadersWithoutABody)
{
    for (const char *target : {"/", "/api/status", "/events", "/journal/2026_01_02.dbf"}) {
        SCOPED_TRACE(target);
        std::string reply = get(port, target, "HEAD");
        EXPECT_EQ(status_of(reply), 200);
        EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), "");
    }
}

TEST_F(HttpServerTest, NothingOutsideTheJournalFolderIsServedHoweverTheNameIsSpelt)
{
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
        EXPECT_TRUE(status == 404 || status == 400) << status;
        EXPECT_EQ(reply.find("<li>"), std::string::npos);  // not even the listing
        EXPECT_EQ(reply.find(SECRET), std::string::npos);
        EXPECT_EQ(reply.find("root:"), std::string::npos);
    }
}

TEST_F(HttpServerTest, MethodsOtherThanGetAndHeadAreRefused)
{
    for (const char *method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE", "PROPFIND", "BREW"}) {
        SCOPED_TRACE(method);
        std::string reply = round_trip(port, std::string(method) +
                                               " /api/status HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n"
                                               "Connection: close\r\n\r\nabcd");
        int status = status_of(reply);
        EXPECT_TRUE(status == 405 || status == 501) << status;
        EXPECT_EQ(reply.find("\"pages\""), std::string::npos);
    }
    EXPECT_EQ(header(get(port, "/", "POST"), "Allow"), "GET, HEAD");
}

TEST_F(HttpServerTest, MalformedAndOversizedRequestsAreRefused)
{
    const std::string huge_header = "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n";
    std::string many_headers = "GET / HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 400; i++)
        many_headers += "X-H" + std::to_string(i) + ": vvvvvvvvvvvvvvvvvvvv\r\n";
    many_headers += "\r\n";
    const std::string requests[] = {
        huge_header,
        many_headers,
        "GET /" + std::string(10000, 'p') + " HTTP/1.1\r\nHost: x\r\n\r\n",
        "GARBAGE\r\n\r\n",
        "GET / HTTP/9.9\r\n\r\n",
    };
    for (const std::string &request : requests) {
        SCOPED_TRACE(request.substr(0, 40));
        int status = status_of(round_trip(port, request));
        EXPECT_TRUE(status == 0 || status >= 400) << status;
    }
    EXPECT_EQ(status_of(get(port, "/")), 200);  // and the server still answers
}

TEST_F(HttpServerTest, AThousandConnectionsAtOnceLeaveTheServerServing)
{
    rlimit lim;
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max < 4096 ? lim.rlim_max : 4096;
    setrlimit(RLIMIT_NOFILE, &lim);
    std::vector<int> fds;
    for (int i = 0; i < 1000; i++) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a = test_loopback(port);
        if (fd < 0)
            break;
        connect(fd, (sockaddr *)&a, sizeof a);
        fds.push_back(fd);
    }
    EXPECT_GE(fds.size(), 900u);
    // Each connection is either served or closed by the server; none hangs.
    int answered = 0;
    const char request[] = "GET /api/status HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    for (int fd : fds)
        send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    for (int fd : fds) {
        int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        if (status_of(read_reply(fd, 15000)) == 200)
            answered++;
        close(fd);
    }
    EXPECT_GT(answered, 0);
    // Once the closed ones have left their threads, it serves again.
    EXPECT_TRUE(test_wait_until([&] { return status_of(get(port, "/api/status")) == 200; }));
}

TEST_F(HttpServerTest, StalledClientsAreCutOffAndTheLimitRefusesTheRest)
{
    std::vector<int> stalled;
    for (int i = 0; i < HTTP_MAX_CONNECTIONS; i++) {
        int fd = connect_to(port);
        ASSERT_GE(fd, 0);
        send(fd, "GET / HTTP/1.1\r\nHost:", 21, MSG_NOSIGNAL);
        stalled.push_back(fd);
    }
    // Beyond the limit a connection is closed unanswered.
    ASSERT_TRUE(test_wait_until([&] { return get(port, "/api/status").empty(); }));
    // The stalled ones are dropped once they have been idle for the timeout.
    for (int fd : stalled) {
        EXPECT_EQ(status_of(read_reply(fd, (HTTP_TIMEOUT_S + 10) * 1000)), 0);
        close(fd);
    }
    ASSERT_TRUE(test_wait_until([&] { return status_of(get(port, "/api/status")) == 200; }));
}

TEST_F(HttpServerTest, EventStreamSendsTheSceneOnceThenEverySnapshotAndEndsWithTheServer)
{
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    const char request[] = "GET /events HTTP/1.1\r\nHost: x\r\n\r\n";
    send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    std::string got = read_reply(fd, 5000, "\"seq\":1,");
    EXPECT_EQ(header(got, "Content-Type"), "text/event-stream");
    EXPECT_NE(got.find("event: scene\ndata: {\"w\":563,\"h\":575,"), std::string::npos);
    EXPECT_NE(got.find("event: status\ndata: {\"seq\":1,"), std::string::npos);
    station.AZIM = 1234;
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

TEST(HttpStart, AnAddressInUseIsLoggedAndRefused)
{
    char dir[] = "/tmp/zendro-http-start-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string log = std::string(dir) + "/Zendro.log";
    log_set_path(log.c_str());
    log_init();
    ASSERT_EQ(http_server_start("127.0.0.1", 0), 1);
    int taken = http_server_port();
    ASSERT_EQ(http_server_start("127.0.0.1", taken), 1);  // already running: nothing new
    http_server_stop();
    int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = test_loopback(0);
    ASSERT_EQ(bind(blocker, (sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(listen(blocker, 1), 0);
    socklen_t len = sizeof a;
    getsockname(blocker, (sockaddr *)&a, &len);
    EXPECT_EQ(http_server_start("127.0.0.1", ntohs(a.sin_port)), 0);
    EXPECT_EQ(http_server_port(), 0);
    close(blocker);
    log_flush();
    std::string text = file_text(log);
    EXPECT_NE(text.find("HTTP: str\xe1nka stanice na http://127.0.0.1:" + std::to_string(taken) + "/\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("HTTP: str\xe1nku stanice nelze spustit na 127.0.0.1:" + std::to_string(ntohs(a.sin_port)) +
                        ".\r\n"),
              std::string::npos);
    unlink(log.c_str());
    rmdir(dir);
    log_set_path("Zendro.log");
}
