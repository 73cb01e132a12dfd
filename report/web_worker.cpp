// The web request queue and the worker thread that fetches each queued URL in
// turn over one libcurl session.
//
// Threads: the main thread calls every public operation; the worker thread runs
// the state machine. The web lock guards the pending queue, the completed list,
// the pointer to the request being fetched (for look-ups only), the connect
// request, the agent text and the limits; it is held for a few pointer
// operations only, never during a transfer or a free. The request being fetched,
// its response chunks, the session and the return stack belong to the worker
// alone. A request's result is written before it joins the completed list under
// the lock, and the main thread reads a request's fields only once it is there,
// so `done` needs no further fence. An idle worker sleeps on a condition
// variable that web_submit, web_connect and web_stop signal; the session's idle
// deadline bounds that sleep.
//
// The one easy handle is driven through libcurl's multi interface rather than
// curl_easy_perform, which would hold the thread for the whole transfer (up to
// its 25 s bound): a read step here waits at most WEB_READ_POLL_MS, so the
// state machine comes round between steps and web_stop is seen within a
// step, while the easy handle keeps its connection for the session.
#include "report/web.h"

#include <curl/curl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/wake.h"

enum {
    WEB_CHUNK_SIZE = 4096,
    WEB_JOIN_RESERVE = 4,
    WEB_STACK_DEPTH = 16,
    WEB_THREAD_STACK = 1024 * 1024,
    WEB_IDLE_WAIT_MAX_MS = 1000,
    WEB_READ_POLL_MS = 10,
};

static const web_limits web_default_limits = {10000, 25000, 1024 * 1024, 60000};
static const char web_default_agent[] = "Default Internet Agent";

enum web_state {
    WS_IDLE = 0,
    WS_TAKEN = 1,
    WS_AFTER_CONNECT = 2,
    WS_OPEN_URL = 3,
    WS_READ = 4,
    WS_JOIN = 5,
    WS_COMPLETE = 6,
    WS_ATTEMPT_CONNECT = 7,
    WS_OPEN_SESSION = 8,
    WS_CONNECT_DONE = 9,
    WS_CLOSE_SESSION = 10,
};

// The bytes of a chunk follow its header in the same allocation.
struct web_chunk {
    uint32_t used;
    uint32_t size;
    web_chunk *next;
};

struct web_request {
    int done;
    int abandoned;  // the caller let go while the worker held it
    char *url;
    web_chunk *response;
    int result;
    web_request *next;
};

struct web_list {
    web_request *head, *tail;
};

enum web_where { WHERE_NONE, WHERE_PENDING, WHERE_CURRENT, WHERE_COMPLETED };

// What belongs to the worker thread alone.
struct web_worker_state {
    int state;
    int stack[WEB_STACK_DEPTH];
    int depth;
    web_request *request;
    web_chunk *tail;      // last chunk of the response being read
    size_t bytes;         // body bytes of the response being read
    int out_of_memory;    // the write callback found no memory for a chunk
    int too_big;          // the body passed the limit
    int attempt_code;     // outcome of the latest connection attempt
    int session_open;
    CURL *easy;
    CURLM *multi;
    uint32_t last_activity;
    size_t max_body;
};

static std::mutex web_lock;
static std::condition_variable web_wake;

static struct {
    // Main thread only.
    int started;
    int last_result;
    pthread_t thread;
    // Under web_lock.
    web_list pending, completed;
    web_request *current;
    int connect_requested;
    char *agent;
    web_limits limits = web_default_limits;
    int sessions;
    // Either thread.
    std::atomic<int> stop;
    std::atomic<int> live;
    // Worker only.
    web_worker_state wk;
} web;

#define WEB_RESULT_NAME(name, code, text) text,
static const char *const web_result_names[] = {WEB_RESULTS(WEB_RESULT_NAME)};
#undef WEB_RESULT_NAME
static_assert(sizeof web_result_names / sizeof web_result_names[0] == WEB_NOT_IMPLEMENTED + 1,
              "result codes run from 0 without gaps");

const char *web_result_name(int code)
{
    if (code < 0 || code > WEB_NOT_IMPLEMENTED)
        return "";
    return web_result_names[code];
}

// ---- lists and memory ----

static void list_append(web_list *list, web_request *r)
{
    r->next = nullptr;
    if (list->tail)
        list->tail->next = r;
    else
        list->head = r;
    list->tail = r;
}

static web_request *list_take_first(web_list *list)
{
    web_request *r = list->head;
    if (!r)
        return nullptr;
    list->head = r->next;
    if (!list->head)
        list->tail = nullptr;
    r->next = nullptr;
    return r;
}

// Unlinks `r` by address without reading it unless it is in the list.
static int list_unlink(web_list *list, web_request *r)
{
    web_request *prev = nullptr;
    for (web_request *p = list->head; p; prev = p, p = p->next) {
        if (p != r)
            continue;
        if (prev)
            prev->next = p->next;
        else
            list->head = p->next;
        if (list->tail == p)
            list->tail = prev;
        p->next = nullptr;
        return 1;
    }
    return 0;
}

static int list_holds(const web_list *list, const web_request *r)
{
    for (const web_request *p = list->head; p; p = p->next)
        if (p == r)
            return 1;
    return 0;
}

// Under web_lock.
static web_where web_find(const web_request *r)
{
    if (!r)
        return WHERE_NONE;
    if (r == web.current)
        return WHERE_CURRENT;
    if (list_holds(&web.completed, r))
        return WHERE_COMPLETED;
    if (list_holds(&web.pending, r))
        return WHERE_PENDING;
    return WHERE_NONE;
}

static char *chunk_data(web_chunk *c)
{
    return (char *)(c + 1);
}

static web_chunk *chunk_new(size_t size)
{
    web_chunk *c = (web_chunk *)malloc(sizeof(web_chunk) + size + 1);
    if (!c)
        return nullptr;
    c->used = 0;
    c->size = (uint32_t)size;
    c->next = nullptr;
    return c;
}

static void chunks_free(web_chunk *c)
{
    while (c) {
        web_chunk *next = c->next;
        free(c);
        c = next;
    }
}

static void request_free(web_request *r)
{
    if (!r)
        return;
    chunks_free(r->response);
    free(r->url);
    free(r);
    web.live--;
}

static void list_free(web_list *list)
{
    while (web_request *r = list_take_first(list))
        request_free(r);
}

static uint32_t web_now(void)
{
    // The worker keeps its own reading of the monotonic clock (the same count as
    // clock_tick) so that a test freezing the main thread's clock never races it.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

// ---- the return stack ----

static void worker_call(int target, int resume)
{
    web_worker_state *wk = &web.wk;
    if (wk->depth < WEB_STACK_DEPTH)
        wk->stack[wk->depth++] = resume;
    wk->state = target;
}

static void worker_return(void)
{
    web_worker_state *wk = &web.wk;
    wk->state = wk->depth > 0 ? wk->stack[--wk->depth] : WS_IDLE;
}

// ---- the session ----

// Stores body bytes in chunks of at most 4096 bytes; refusing a piece ends the
// transfer with a write error.
static size_t web_write_body(char *data, size_t size, size_t count, void *)
{
    web_worker_state *wk = &web.wk;
    size_t len = size * count;
    if (len > wk->max_body - wk->bytes) {
        wk->too_big = 1;
        return 0;
    }
    for (size_t done = 0; done < len;) {
        web_chunk *c = wk->tail;
        if (!c || c->used == c->size) {
            c = chunk_new(WEB_CHUNK_SIZE);
            if (!c) {
                wk->out_of_memory = 1;
                return 0;
            }
            if (wk->tail)
                wk->tail->next = c;
            else
                wk->request->response = c;
            wk->tail = c;
        }
        size_t n = c->size - c->used;
        if (n > len - done)
            n = len - done;
        memcpy(chunk_data(c) + c->used, data + done, n);
        c->used += (uint32_t)n;
        done += n;
    }
    wk->bytes += len;
    return len;
}

static int session_configure(CURL *h, const web_limits *lim)
{
    int ok = 1;
    ok &= curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L) == CURLE_OK;
    ok &= curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok &= curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok &= curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, lim->connect_ms) == CURLE_OK;
    ok &= curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, lim->total_ms) == CURLE_OK;
    ok &= curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    ok &= curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, web_write_body) == CURLE_OK;
    return ok;
}

static void session_close(void)
{
    web_worker_state *wk = &web.wk;
    if (wk->multi && wk->easy)
        curl_multi_remove_handle(wk->multi, wk->easy);
    if (wk->multi)
        curl_multi_cleanup(wk->multi);
    if (wk->easy)
        curl_easy_cleanup(wk->easy);
    wk->multi = nullptr;
    wk->easy = nullptr;
    wk->session_open = 0;
}

// 1 when the session is open; the agent text and limits are read under the lock.
static int session_open(uint32_t now)
{
    web_worker_state *wk = &web.wk;
    wk->easy = curl_easy_init();
    wk->multi = curl_multi_init();
    int ok = wk->easy && wk->multi;
    if (ok) {
        std::lock_guard<std::mutex> hold(web_lock);
        ok = session_configure(wk->easy, &web.limits) &&
             curl_easy_setopt(wk->easy, CURLOPT_USERAGENT,
                              web.agent ? web.agent : web_default_agent) == CURLE_OK;
        wk->max_body = web.limits.max_body;
        if (ok)
            web.sessions++;
    }
    if (!ok) {
        session_close();
        return 0;
    }
    wk->session_open = 1;
    wk->last_activity = now;
    return 1;
}

// ---- the states ----

// Answers 1 when it found work, 0 when the worker may sleep.
static int step_idle(uint32_t now)
{
    web_worker_state *wk = &web.wk;
    int connect;
    {
        std::lock_guard<std::mutex> hold(web_lock);
        wk->request = list_take_first(&web.pending);
        if (wk->request) {
            wk->request->done = 0;
            web.current = wk->request;
        }
        connect = web.connect_requested;
        if (!wk->request && connect && wk->session_open)
            web.connect_requested = 0;
    }
    if (wk->request) {
        worker_call(WS_TAKEN, WS_IDLE);
        return 1;
    }
    if (wk->session_open && now - wk->last_activity > web_get_limits().idle_close_ms) {
        worker_call(WS_CLOSE_SESSION, WS_IDLE);
        return 1;
    }
    if (connect && !wk->session_open) {
        worker_call(WS_ATTEMPT_CONNECT, WS_IDLE);
        return 1;
    }
    return 0;
}

static void step_open_url(void)
{
    web_worker_state *wk = &web.wk;
    wk->request->response = nullptr;
    wk->tail = nullptr;
    wk->bytes = 0;
    wk->out_of_memory = 0;
    wk->too_big = 0;
    if (curl_easy_setopt(wk->easy, CURLOPT_URL, wk->request->url) != CURLE_OK ||
        curl_multi_add_handle(wk->multi, wk->easy) != CURLM_OK) {
        wk->request->result = WEB_OPEN_URL_FAILURE;
        wk->state = WS_COMPLETE;
        return;
    }
    wk->state = WS_READ;
}

// The outcome of a finished transfer as a result code.
static int transfer_result(CURLcode rc)
{
    const web_worker_state *wk = &web.wk;
    if (rc == CURLE_OK)
        return WEB_OK;
    if (wk->out_of_memory)
        return WEB_NO_MEM_BUFFER;
    if (wk->too_big || wk->bytes > 0)
        return WEB_READ_ERROR;
    return WEB_OPEN_URL_FAILURE;
}

// Drives the transfer for one pass; waits at most WEB_READ_POLL_MS for data.
static void step_read(void)
{
    web_worker_state *wk = &web.wk;
    int running = 0;
    CURLMcode mc = curl_multi_perform(wk->multi, &running);
    int finished = mc != CURLM_OK;
    CURLcode rc = CURLE_RECV_ERROR;
    int left;
    while (CURLMsg *m = curl_multi_info_read(wk->multi, &left)) {
        if (m->msg == CURLMSG_DONE) {
            finished = 1;
            rc = m->data.result;
        }
    }
    if (!finished && running) {
        curl_multi_poll(wk->multi, nullptr, 0, WEB_READ_POLL_MS, nullptr);
        return;
    }
    curl_multi_remove_handle(wk->multi, wk->easy);
    int result = transfer_result(rc);
    if (result == WEB_OK) {
        wk->state = WS_JOIN;
        return;
    }
    wk->request->result = result;
    wk->state = WS_COMPLETE;
}

// Leaves the body in one block: an empty body as one empty chunk.
static void step_join(void)
{
    web_worker_state *wk = &web.wk;
    web_request *r = wk->request;
    size_t total = 0;
    int count = 0;
    for (web_chunk *c = r->response; c; c = c->next) {
        total += c->used;
        count++;
    }
    if (count != 1) {
        web_chunk *block = chunk_new(total + WEB_JOIN_RESERVE);
        if (!block) {
            r->result = WEB_NO_MEM_JOIN;
            wk->state = WS_COMPLETE;
            return;
        }
        for (web_chunk *c = r->response; c; c = c->next) {
            memcpy(chunk_data(block) + block->used, chunk_data(c), c->used);
            block->used += c->used;
        }
        chunks_free(r->response);
        r->response = block;
    }
    chunk_data(r->response)[r->response->used] = '\0';
    r->result = WEB_OK;
    wk->state = WS_COMPLETE;
}

static void step_complete(uint32_t now)
{
    web_worker_state *wk = &web.wk;
    web_request *r = wk->request;
    int drop;
    {
        std::lock_guard<std::mutex> hold(web_lock);
        web.current = nullptr;
        drop = r->abandoned;
        if (!drop) {
            r->done = 1;
            list_append(&web.completed, r);
        }
    }
    if (drop)
        request_free(r);
    else
        wake_cycle();  // the schedule looks at its request on the next tick
    wk->request = nullptr;
    wk->last_activity = now;
    worker_return();
}

// One step of the state machine; 0 when the worker has nothing to do.
static int web_step(uint32_t now)
{
    web_worker_state *wk = &web.wk;
    switch ((web_state)wk->state) {
    case WS_IDLE:
        return step_idle(now);
    case WS_TAKEN:
        if (wk->session_open)
            wk->state = WS_OPEN_URL;
        else
            worker_call(WS_ATTEMPT_CONNECT, WS_AFTER_CONNECT);
        break;
    case WS_AFTER_CONNECT:
        if (wk->attempt_code != WEB_OK) {
            wk->request->result = wk->attempt_code;
            wk->state = WS_COMPLETE;
        } else {
            wk->state = WS_OPEN_URL;
        }
        break;
    case WS_OPEN_URL:
        step_open_url();
        break;
    case WS_READ:
        step_read();
        break;
    case WS_JOIN:
        step_join();
        break;
    case WS_COMPLETE:
        step_complete(now);
        break;
    case WS_ATTEMPT_CONNECT:
        // libcurl has no separate attempt to reach the network; it always succeeds.
        wk->attempt_code = WEB_OK;
        wk->state = WS_OPEN_SESSION;
        break;
    case WS_OPEN_SESSION:
        wk->attempt_code = session_open(now) ? WEB_OK : WEB_CANNOT_OPEN;
        wk->state = WS_CONNECT_DONE;
        break;
    case WS_CONNECT_DONE: {
        std::lock_guard<std::mutex> hold(web_lock);
        web.connect_requested = 0;
        worker_return();
        break;
    }
    case WS_CLOSE_SESSION:
        session_close();
        worker_return();
        break;
    default:
        wk->state = WS_IDLE;
        wk->depth = 0;
        break;
    }
    return 1;
}

// Sleeps until there is work, the stop, or the session's idle deadline.
static void web_wait_for_work(uint32_t now)
{
    const web_worker_state *wk = &web.wk;
    std::unique_lock<std::mutex> hold(web_lock);
    uint32_t wait = WEB_IDLE_WAIT_MAX_MS;
    if (wk->session_open) {
        uint32_t elapsed = now - wk->last_activity;
        uint32_t limit = web.limits.idle_close_ms;
        uint32_t left = elapsed < limit ? limit - elapsed + 1 : 1;
        if (left < wait)
            wait = left;
    }
    web_wake.wait_for(hold, std::chrono::milliseconds(wait), [] {
        return web.pending.head || web.connect_requested || web.stop.load();
    });
}

static void *web_thread(void *)
{
    static const struct timespec one_ms = {0, 1000000};
    pthread_setname_np(pthread_self(), "zendro-web");  // the name top and the benchmarks show
    while (!web.stop.load()) {
        uint32_t now = web_now();
        int busy = web_step(now);
        if (!busy)
            web_wait_for_work(now);
        else if (web.wk.state != WS_READ)
            nanosleep(&one_ms, nullptr);
    }
    return nullptr;
}

// ---- operations on the main thread ----

int web_start(void)
{
    static int curl_ready;
    if (web.started) {
        web.last_result = WEB_DOUBLE_INIT;
        return 0;
    }
    if (!curl_ready)
        curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    {
        std::lock_guard<std::mutex> hold(web_lock);
        web.pending = web.completed = web_list{};
        web.current = nullptr;
        web.connect_requested = 0;
        web.sessions = 0;
    }
    web.stop = 0;
    web.wk = web_worker_state{};
    pthread_attr_t attr;
    int ok = curl_ready && pthread_attr_init(&attr) == 0;
    if (ok) {
        pthread_attr_setstacksize(&attr, WEB_THREAD_STACK);
        ok = pthread_create(&web.thread, &attr, web_thread, nullptr) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!ok) {
        web.last_result = WEB_INIT_ERROR;
        return 0;
    }
    web.started = 1;
    web.last_result = WEB_OK;
    return 1;
}

void web_set_agent(const char *agent)
{
    if (!web.started) {
        web.last_result = WEB_NO_INIT;
        return;
    }
    char *copy = strdup(agent ? agent : "");
    if (!copy) {
        web.last_result = WEB_NO_MEMORY;
        return;
    }
    char *old;
    {
        std::lock_guard<std::mutex> hold(web_lock);
        old = web.agent;
        web.agent = copy;
    }
    free(old);
    web.last_result = WEB_OK;
}

void web_connect(void)
{
    if (!web.started) {
        web.last_result = WEB_NO_INIT;
        return;
    }
    {
        std::lock_guard<std::mutex> hold(web_lock);
        web.connect_requested = 1;
    }
    web_wake.notify_one();
    web.last_result = WEB_OK;
}

web_handle web_submit(const char *url)
{
    if (!web.started) {
        web.last_result = WEB_NO_INIT;
        return WEB_INVALID_HANDLE;
    }
    web_request *r = (web_request *)calloc(1, sizeof *r);
    char *copy = strdup(url ? url : "");
    if (!r || !copy) {
        free(r);
        free(copy);
        web.last_result = WEB_NO_MEMORY;
        return WEB_INVALID_HANDLE;
    }
    r->url = copy;
    web.live++;
    {
        std::lock_guard<std::mutex> hold(web_lock);
        list_append(&web.pending, r);
    }
    web_wake.notify_one();
    web.last_result = WEB_OK;
    return r;
}

int web_last_result(void)
{
    return web.last_result;
}

int web_is_done(web_handle request)
{
    if (!web.started) {
        web.last_result = WEB_NO_INIT;
        return 0;
    }
    web_where where;
    {
        std::lock_guard<std::mutex> hold(web_lock);
        where = web_find(request);
    }
    web.last_result = where == WHERE_NONE ? WEB_NOT_FOUND : WEB_OK;
    return where == WHERE_COMPLETED;
}

int web_result(web_handle request)
{
    if (!web.started) {
        web.last_result = WEB_NO_INIT;
        return WEB_NO_INIT;
    }
    std::lock_guard<std::mutex> hold(web_lock);
    switch (web_find(request)) {
    case WHERE_COMPLETED:
        return request->result;
    case WHERE_NONE:
        return WEB_NOT_FOUND;
    default:
        return WEB_OK;
    }
}

// Takes a request out of the module's hands: only a completed one, or, with
// `any_stage`, one still pending (cancelled) or being fetched (freed by the
// worker when it completes).
static void web_release(web_handle request, int any_stage)
{
    if (!web.started) {
        web.last_result = WEB_NO_INIT;
        return;
    }
    web_where where;
    {
        std::lock_guard<std::mutex> hold(web_lock);
        where = web_find(request);
        if (where == WHERE_COMPLETED)
            list_unlink(&web.completed, request);
        else if (any_stage && where == WHERE_PENDING)
            list_unlink(&web.pending, request);
        else if (any_stage && where == WHERE_CURRENT)
            request->abandoned = 1;
        else
            where = WHERE_NONE;
    }
    if (where == WHERE_COMPLETED || where == WHERE_PENDING)
        request_free(request);
    web.last_result = where == WHERE_NONE ? WEB_NOT_FOUND : WEB_OK;
}

void web_remove(web_handle request)
{
    web_release(request, 0);
}

void web_abandon(web_handle request)
{
    web_release(request, 1);
}

// ---- for tests and benchmarks ----

int web_response(web_handle request, const char **data, size_t *size)
{
    std::lock_guard<std::mutex> hold(web_lock);
    if (!web.started || web_find(request) != WHERE_COMPLETED)
        return 0;
    const web_chunk *c = request->response;
    if (request->result != WEB_OK || !c || c->next)
        return 0;
    *data = (const char *)(c + 1);
    *size = c->used;
    return 1;
}

int web_live_requests(void)
{
    return web.live.load();
}

int web_sessions_opened(void)
{
    std::lock_guard<std::mutex> hold(web_lock);
    return web.sessions;
}

web_limits web_get_limits(void)
{
    std::lock_guard<std::mutex> hold(web_lock);
    return web.limits;
}

void web_set_limits(const web_limits *limits)
{
    std::lock_guard<std::mutex> hold(web_lock);
    web.limits = *limits;
}

void web_stop(void)
{
    if (web.started) {
        web.stop = 1;
        web_wake.notify_all();
        pthread_join(web.thread, nullptr);
    }
    session_close();
    request_free(web.wk.request);
    web.wk = web_worker_state{};
    char *agent;
    web_list pending, completed;
    {
        std::lock_guard<std::mutex> hold(web_lock);
        pending = web.pending;
        completed = web.completed;
        web.pending = web.completed = web_list{};
        web.current = nullptr;
        web.connect_requested = 0;
        web.limits = web_default_limits;
        web.sessions = 0;
        agent = web.agent;
        web.agent = nullptr;
    }
    list_free(&pending);
    list_free(&completed);
    free(agent);
    web.started = 0;
    web.last_result = WEB_OK;
    web.stop = 0;
}
