// The web worker: a queue of URLs fetched one by one on a thread of its own.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct web_request *web_handle;
#define WEB_INVALID_HANDLE ((web_handle) nullptr)

// The result codes and their names, in one table.
#define WEB_RESULTS(X)                                \
    X(WEB_OK, 0, "OK")                                \
    X(WEB_NO_INIT, 1, "No init")                      \
    X(WEB_DOUBLE_INIT, 2, "Double init")              \
    X(WEB_INIT_ERROR, 3, "Init error")                \
    X(WEB_CANNOT_CONNECT, 4, "Cannot connect")        \
    X(WEB_CANNOT_OPEN, 5, "Cannot open")              \
    X(WEB_NO_MEMORY, 6, "Not enough memory")          \
    X(WEB_OPEN_URL_FAILURE, 7, "Open URL failure")    \
    X(WEB_NO_MEM_BUFFER, 8, "No mem for buffer")      \
    X(WEB_READ_ERROR, 9, "URL read error")            \
    X(WEB_NO_MEM_JOIN, 10, "No mem for bufs join")    \
    X(WEB_NOT_FOUND, 11, "Request not found")         \
    X(WEB_NOT_IMPLEMENTED, 12, "Feature not implemented")

#define WEB_RESULT_ENUM(name, code, text) name = code,
enum web_result_code { WEB_RESULTS(WEB_RESULT_ENUM) };
#undef WEB_RESULT_ENUM

// Creates the worker thread. 0 with last result 2 when already started (nothing
// changes), 0 with last result 3 when the thread cannot be created.
int web_start(void);
// Keeps a copy of the user agent text for the next session; last result 6 (and
// the old text kept) when there is no memory for it, 1 before web_start.
void web_set_agent(const char *agent);
// Asks the worker to open its session now; last result 1 before web_start.
void web_connect(void);
// Queues a request for `url`; WEB_INVALID_HANDLE with last result 1 before
// web_start or 6 without memory, and then nothing is queued.
web_handle web_submit(const char *url);
// The result code of the latest operation called (0 to 12); the worker never
// changes it.
int web_last_result(void);
// 1 once the worker has finished the request. 0 with last result 1 before
// web_start, 0 with last result 11 for a handle the module does not hold.
int web_is_done(web_handle request);
// The request's own result (valid once done); 11 for a handle the module does
// not hold. Leaves the last result as it was, except before web_start, when it
// answers 1 and the last result is 1 too.
int web_result(web_handle request);
// Frees a completed request. Last result 11 and nothing freed when the handle
// is not among the completed requests (still pending, being fetched, unknown).
void web_remove(web_handle request);
// Lets go of a request whatever its stage: a completed one is freed at once, a
// pending one is taken out of the queue and freed, the one being fetched is
// freed by the worker when it completes. Last result 11 for an unknown handle.
void web_abandon(web_handle request);
// The name of a result code; "" for a code outside 0 to 12.
const char *web_result_name(int code);

// For tests and benchmarks.

// The body of a completed request once it is held in one block: 1 with `data`
// and `size` set; 0 while the request is not done, its body was not joined, or
// the handle is unknown.
int web_response(web_handle request, const char **data, size_t *size);
// Requests alive in the module (pending, being fetched or completed).
int web_live_requests(void);
// Sessions the worker has opened since web_start.
int web_sessions_opened(void);

struct web_limits {
    long connect_ms;       // time to connect (10 s)
    long total_ms;         // one whole transfer (25 s)
    size_t max_body;       // bytes of body accepted (1 MiB)
    uint32_t idle_close_ms;  // session closed after this long without work (60 s)
};
// The limits in force; the defaults until web_set_limits changes them.
web_limits web_get_limits(void);
// Takes effect for the next session the worker opens.
void web_set_limits(const web_limits *limits);
// Stops the worker, frees every request and the session, and returns the
// module to not started with the default limits.
void web_stop(void);
