// The web worker against a real HTTP server on 127.0.0.1: bodies of every size,
// failures before and after the body, bounds, the agent text, the session's
// reuse and idle close, and the handle operations.
#include "report/web.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/web_test_server.h"

// These tests drive the worker through its handle interface: submit a URL, poll until it is done,
// read result and body, then remove the handle. A TestHttpServer inside the test process answers
// and records the request heads and connections it sees, so a test can check both ends. The
// worker, its limits and its last result are global. For that reason the fixture stops and starts
// the worker around each test, and web_last_result is read right after the call it belongs to.
static void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Gives up with false after the 10 seconds that test_wait_until allows by default. Polling with
// web_is_done sets the last result too, so check that of an earlier call before waiting.
static bool wait_done(web_handle h)
{
    return test_wait_until([h] { return web_is_done(h) != 0; });
}

class WebWorkerTest : public testing::Test {
protected:
    TestHttpServer server;

    void SetUp() override
    {
        // HTTP clients commonly take a proxy from these variables, which would lead requests away
        // from the local server. They are cleared before the worker starts.
        for (const char *v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        // A worker still running would make the web_start below answer 0.
        web_stop();
        ASSERT_TRUE(server.start());
        ASSERT_EQ(web_start(), 1);
        web_set_agent("Velkor ground station");
        web_connect();
    }
    void TearDown() override
    {
        // The worker goes first, while its server still exists. The count after it shows that
        // stopping leaves no request allocated, including those a test never removed.
        web_stop();
        server.stop();
        EXPECT_EQ(web_live_requests(), 0);
    }

    // Starts the worker again with the limits that `change` sets.
    template <class F>
    void restart_with(F change)
    {
        // Limits are changed only while the worker is stopped. Stopping also drops the agent text
        // that SetUp gave, and web_connect is not repeated here, so a test that needs either must
        // call it again.
        web_stop();
        web_limits lim = web_get_limits();
        change(lim);
        web_set_limits(&lim);
        ASSERT_EQ(web_start(), 1);
    }

    void wait_for_first_request()
    {
        // The server records a head before it answers, so a recorded head means the worker is
        // already inside that transfer, even for /hang.
        ASSERT_TRUE(test_wait_until([this] { return !server.requests().empty(); }));
    }

    // Fetches `url` to the end; the request's result, with its body in `body`.
    int fetch(const std::string &url, std::string *body = nullptr)
    {
        web_handle h = web_submit(url.c_str());
        EXPECT_EQ(web_last_result(), WEB_OK);
        EXPECT_TRUE(wait_done(h)) << url;
        // Result and body are read before web_remove, after which the handle is no longer known.
        // The body is copied because it is freed with the request.
        int result = web_result(h);
        const char *data;
        size_t size;
        if (body)
            *body = web_response(h, &data, &size) ? std::string(data, size) : "<none>";
        web_remove(h);
        EXPECT_EQ(web_last_result(), WEB_OK);
        return result;
    }
};

struct fetch_case {
    const char *name;
    std::string path;  // on the test server; a full URL when it holds "://"
    int result;
    // -2 expects the text "status", which the server sends for /status/N.
    long body;  // bytes of the pattern expected, -1 for none joined
};

TEST_F(WebWorkerTest, OutcomesOfFetches)
{
    const std::string refused = "http://127.0.0.1:" + std::to_string(test_refused_port()) + "/";
    // A failure before any body gives WEB_OPEN_URL_FAILURE, one after the body has begun
    // WEB_READ_ERROR, and a 404 is a normal answer. Sizes lie on both sides of the 4096-byte chunk
    // and of the body limit: 1048576 bytes pass, one more gives an error and no body.
    const fetch_case cases[] = {
        {"empty body", "/body/0", WEB_OK, 0},
        {"short answer", "/body/17", WEB_OK, 17},
        {"one byte short of a chunk", "/body/4095", WEB_OK, 4095},
        {"exactly one chunk", "/body/4096", WEB_OK, 4096},
        {"two chunks and a byte", "/body/8193", WEB_OK, 8193},
        {"exactly the 1 MiB limit", "/body/1048576", WEB_OK, 1048576},
        {"one byte over 1 MiB", "/body/1048577", WEB_READ_ERROR, -1},
        {"an HTTP error is no failure", "/status/404", WEB_OK, -2},
        {"redirect within http", "/redirect?to=/body/33", WEB_OK, 33},
        {"redirect to another scheme", "/redirect?to=ftp://127.0.0.1/x", WEB_OPEN_URL_FAILURE, -1},
        {"redirect to a file", "/redirect?to=file:///etc/passwd", WEB_OPEN_URL_FAILURE, -1},
        {"endless redirects", "/loop/0", WEB_OPEN_URL_FAILURE, -1},
        {"connection closed inside the body", "/cut", WEB_READ_ERROR, -1},
        {"refused port", refused, WEB_OPEN_URL_FAILURE, -1},
        {"TLS handshake with a plain server", "https://127.0.0.1:" + std::to_string(server.port) + "/body/1",
         WEB_OPEN_URL_FAILURE, -1},
        {"no http scheme", "file:///etc/passwd", WEB_OPEN_URL_FAILURE, -1},
        {"not a URL", "::not a url::", WEB_OPEN_URL_FAILURE, -1},
    };
    for (const fetch_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string url = c.path.find("://") != std::string::npos || c.path[0] != '/' ? c.path : server.url(c.path);
        std::string body;
        EXPECT_EQ(fetch(url, &body), c.result);
        // The pattern moves on one extra letter every 4096 bytes, so a chunk lost or out of place
        // shows: byte 4096 is (28672 + 1) % 26 = 21, 'V', not 'U'. EXPECT_TRUE keeps a mismatch
        // from printing up to 1 MiB.
        if (c.body >= 0)
            EXPECT_TRUE(body == test_body_pattern((size_t)c.body)) << "body of " << body.size() << " bytes";
        else if (c.body == -2)
            EXPECT_EQ(body, "status");
        else
            EXPECT_EQ(body, "<none>");
    }
}

TEST_F(WebWorkerTest, SlowServersAreBoundedByTheTransferLimit)
{
    // Checks the limits in force before this test shortens one of them.
    web_limits lim = web_get_limits();
    EXPECT_EQ(lim.connect_ms, 10000);
    EXPECT_EQ(lim.total_ms, 25000);
    EXPECT_EQ(lim.max_body, 1048576u);
    EXPECT_EQ(lim.idle_close_ms, 60000u);
    restart_with([](web_limits &l) { l.total_ms = 300; });

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(server.url("/hang")), WEB_OPEN_URL_FAILURE);    // nothing of the body came
    EXPECT_EQ(fetch(server.url("/trickle")), WEB_READ_ERROR);       // a part of it came
    // Two transfers of 300 ms need well under a second; with the usual 25 seconds even one would
    // overrun this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

TEST_F(WebWorkerTest, TheAgentTextReachesTheServer)
{
    EXPECT_EQ(fetch(server.url("/body/1")), WEB_OK);
    ASSERT_EQ(server.requests().size(), 1u);
    // The line breaks on both sides make the whole header line match, not just a part of it.
    EXPECT_NE(server.requests()[0].find("\r\nUser-Agent: Velkor ground station\r\n"), std::string::npos)
        << server.requests()[0];

    // The agent text does not outlive the worker: after a restart the default is sent. The server
    // still holds the earlier head, hence back() below.
    web_stop();
    ASSERT_EQ(web_start(), 1);
    EXPECT_EQ(fetch(server.url("/body/1")), WEB_OK);
    EXPECT_NE(server.requests().back().find("\r\nUser-Agent: Default Internet Agent\r\n"), std::string::npos);
}

TEST_F(WebWorkerTest, RequestsAreFetchedInSubmissionOrderOverOneSession)
{
    web_handle h[5];
    // All five are submitted before the first wait, so they can queue up behind one another.
    for (int i = 0; i < 5; i++)
        h[i] = web_submit(server.url("/body/" + std::to_string(i)).c_str());
    for (web_handle r : h) {
        ASSERT_TRUE(wait_done(r));
        EXPECT_EQ(web_result(r), WEB_OK);
        web_remove(r);
    }
    std::vector<std::string> heads = server.requests();
    ASSERT_EQ(heads.size(), 5u);
    // rfind with position 0 tests for a prefix, and the expected text includes the space after the
    // path, so the number has to match in full.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(heads[i].rfind("GET /body/" + std::to_string(i) + " HTTP/1.1\r\n", 0), 0u) << heads[i];
    // /body answers leave the connection open, so a single one can carry all five requests.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(web_sessions_opened(), 1);
}

TEST_F(WebWorkerTest, AnIdleSessionIsClosedAndOpenedAgainForTheNextRequest)
{
    // The two fetches below must follow each other within these 150 ms to share a session.
    restart_with([](web_limits &l) { l.idle_close_ms = 150; });
    web_connect();
    EXPECT_TRUE(test_wait_until([] { return web_sessions_opened() == 1; }));  // opened on request, before any URL

    EXPECT_EQ(fetch(server.url("/body/1")), WEB_OK);
    EXPECT_EQ(fetch(server.url("/body/2")), WEB_OK);
    EXPECT_EQ(web_sessions_opened(), 1);
    EXPECT_EQ(server.connections(), 1);

    // More than three times the idle limit, so the session is closed by now. The next fetch needs
    // a second session and with it a second connection.
    sleep_ms(500);
    EXPECT_EQ(fetch(server.url("/body/3")), WEB_OK);
    EXPECT_EQ(web_sessions_opened(), 2);
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(WebWorkerTest, StartingTwiceIsRefusedAndChangesNothing)
{
    // Submitted before the refused start, this request must still complete in the worker that was
    // already running.
    web_handle h = web_submit(server.url("/body/5").c_str());
    EXPECT_EQ(web_start(), 0);
    EXPECT_EQ(web_last_result(), WEB_DOUBLE_INIT);
    ASSERT_TRUE(wait_done(h));
    EXPECT_EQ(web_result(h), WEB_OK);
    web_remove(h);
    EXPECT_EQ(web_last_result(), WEB_OK);
}

TEST_F(WebWorkerTest, RemoveFreesOnlyCompletedRequests)
{
    // /hang keeps the worker occupied, so the second request stays pending for as long as the
    // checks below need. Waiting for the first head makes sure that the first one is really being
    // fetched.
    web_handle busy = web_submit(server.url("/hang").c_str());
    web_handle queued = web_submit(server.url("/body/1").c_str());
    wait_for_first_request();

    // The address of a local is a real pointer that no request can have.
    int unrelated = 0;
    web_handle unknown = (web_handle)(void *)&unrelated;
    const struct {
        const char *name;
        web_handle h;
    } not_removable[] = {{"being fetched", busy}, {"pending", queued}, {"unknown", unknown},
                         {"invalid", WEB_INVALID_HANDLE}};
    for (const auto &c : not_removable) {
        SCOPED_TRACE(c.name);
        web_remove(c.h);
        EXPECT_EQ(web_last_result(), WEB_NOT_FOUND);
    }
    // None of the refused removals took a request away.
    EXPECT_EQ(web_live_requests(), 2);
    // web_is_done answers 0 both for an unknown handle and for an unfinished request; only the
    // last result tells them apart.
    EXPECT_EQ(web_is_done(unknown), 0);
    EXPECT_EQ(web_last_result(), WEB_NOT_FOUND);
    EXPECT_EQ(web_result(unknown), WEB_NOT_FOUND);
    EXPECT_EQ(web_is_done(queued), 0);
    EXPECT_EQ(web_last_result(), WEB_OK);

    web_abandon(busy);  // the worker frees it once the transfer ends
    // The pending request was neither removed nor abandoned, so stopping has to free it; TearDown
    // checks the count.
    web_stop();
}

TEST_F(WebWorkerTest, RemovingTwiceReportsNotFoundTheSecondTime)
{
    web_handle h = web_submit(server.url("/body/3").c_str());
    ASSERT_TRUE(wait_done(h));
    web_remove(h);
    EXPECT_EQ(web_last_result(), WEB_OK);
    // The handle is stale here and must only be looked up. No submit comes in between, so no new
    // request can have taken its value.
    web_remove(h);
    EXPECT_EQ(web_last_result(), WEB_NOT_FOUND);
}

TEST_F(WebWorkerTest, AbandonedRequestsAreReleasedAtEveryStage)
{
    // The short limit makes the /hang transfer give up soon, which is what frees the abandoned
    // request.
    restart_with([](web_limits &l) { l.total_ms = 300; });
    web_handle busy = web_submit(server.url("/hang").c_str());
    web_handle queued = web_submit(server.url("/body/1").c_str());
    wait_for_first_request();
    web_abandon(queued);  // still pending: cancelled at once
    EXPECT_EQ(web_last_result(), WEB_OK);
    EXPECT_EQ(web_live_requests(), 1);
    web_abandon(busy);  // being fetched: freed when the transfer gives up
    EXPECT_EQ(web_last_result(), WEB_OK);
    // The worker frees this one in its own time, so the count is polled; for pending and completed
    // requests it is right as soon as web_abandon returns.
    EXPECT_TRUE(test_wait_until([] { return web_live_requests() == 0; }));

    web_handle done = web_submit(server.url("/body/1").c_str());
    ASSERT_TRUE(wait_done(done));
    web_abandon(done);  // completed: freed at once
    EXPECT_EQ(web_live_requests(), 0);
    web_abandon(done);
    EXPECT_EQ(web_last_result(), WEB_NOT_FOUND);
    // /hang and the second /body/1; the cancelled request would have made it three.
    EXPECT_EQ(server.requests().size(), 2u);  // the cancelled one never left
}

TEST(WebWorkerNotStarted, EveryOperationReportsNoInit)
{
    // Not a fixture test, so no worker is started here; stopping covers one left running by an
    // earlier test.
    web_stop();
    int x = 0;
    // No request has this handle, yet the answer must be WEB_NO_INIT and not WEB_NOT_FOUND: the
    // missing start is reported ahead of any lookup.
    web_handle h = (web_handle)(void *)&x;
    EXPECT_EQ(web_submit("http://127.0.0.1/"), WEB_INVALID_HANDLE);
    EXPECT_EQ(web_last_result(), WEB_NO_INIT);
    // Lambdas without captures convert to plain function pointers, which gives calls of different
    // shapes one signature. Those that take no handle ignore it.
    const struct {
        const char *name;
        void (*op)(web_handle);
    } ops[] = {
        {"web_set_agent", [](web_handle) { web_set_agent("x"); }},
        {"web_connect", [](web_handle) { web_connect(); }},
        {"web_is_done", [](web_handle r) { EXPECT_EQ(web_is_done(r), 0); }},
        {"web_remove", [](web_handle r) { web_remove(r); }},
        {"web_abandon", [](web_handle r) { web_abandon(r); }},
        {"web_result", [](web_handle r) { EXPECT_EQ(web_result(r), WEB_NO_INIT); }},
    };
    for (const auto &c : ops) {
        SCOPED_TRACE(c.name);
        web_stop();  // last result back to OK, so each row shows its own
        c.op(h);
        EXPECT_EQ(web_last_result(), WEB_NO_INIT);
    }
}

TEST(WebResultNames, EveryCodeHasItsText)
{
    // The index is the result code, so the order of the texts matters.
    const char *names[] = {"OK", "No init", "Double init", "Init error", "Cannot connect", "Cannot open",
                           "Not enough memory", "Open URL failure", "No mem for buffer", "URL read error",
                           "No mem for bufs join", "Request not found", "Feature not implemented"};
    for (int code = 0; code <= 12; code++)
        EXPECT_STREQ(web_result_name(code), names[code]) << code;
    // Codes just outside 0 to 12 give an empty string, not a null pointer.
    EXPECT_STREQ(web_result_name(-1), "");
    EXPECT_STREQ(web_result_name(13), "");
}

// Thousands of requests must leave nothing behind: every request and its body
// is freed by web_remove.
TEST_F(WebWorkerTest, ALongRunLeavesNoRequestBehind)
{
    for (int batch = 0; batch < 50; batch++) {
        web_handle h[20];
        // 5000 bytes are more than one 4096-byte chunk, so each request also has its body joined
        // from parts.
        for (web_handle &r : h)
            r = web_submit(server.url("/body/5000").c_str());
        for (web_handle r : h) {
            ASSERT_TRUE(wait_done(r));
            ASSERT_EQ(web_result(r), WEB_OK);
            web_remove(r);
        }
        // Checked after each batch, so a leak stops the test at the first batch that shows it.
        ASSERT_EQ(web_live_requests(), 0);
    }
    // 50 batches of 20: each request reached the server once, with none lost or repeated.
    EXPECT_EQ(server.requests().size(), 1000u);
}
