// The station page's HTTP server on libmicrohttpd. The library runs a
// listening thread and a thread per connection (at most 32, 8 of one
// address, and a place kept for a newcomer), enforces the limits given at
// start (connections, idle time, the memory a request's headers may take) and
// answers malformed requests itself; each head's own deadline and the kept
// place are page/http_heads.h's;
// this module checks the Host, routes what is left, caps the event streams of
// one address and reads nothing but the snapshots, the embedded page and the
// journal folder. Connections are kept alive and may pipeline: a request is
// answered at the handler's second call, once the library has its whole
// head, since an answer queued at the first call closes the connection.
//
// Threads: http_server_start and http_server_stop run on the UI thread. Every
// handler runs on a connection's thread; the event stream's reader blocks on
// the snapshot condition, which thread-per-connection mode allows, and the
// stop closes the snapshots first so that every reader returns at once.
#include "page/http_server.h"

#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>
#include <nettle/base64.h>
#include <nettle/sha2.h>
#include <sodium.h>

#include <mutex>
#include <string>

#include "base/log.h"
#include "page/http_auth.h"
#include "page/http_command.h"
#include "page/http_heads.h"
#include "page/http_host.h"
#include "page/http_journal.h"
#include "page/http_metrics.h"
#include "page/http_page.h"
#include "page/http_passes.h"
#include "page/http_schedule.h"
#include "page/http_snapshot.h"
#include "page/http_tls.h"
#include "page/json.h"

static const char TEXT_PLAIN[] = "text/plain; charset=utf-8";
static const char TEXT_HTML[] = "text/html; charset=utf-8";
static const char APPLICATION_JSON[] = "application/json; charset=utf-8";
// Answers that are not the page load nothing and may not be framed.
static const char NOT_ALLOWED[] = "405 GET or HEAD only";
static const char CSP_NOTHING[] = "default-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// The event streams one address holds.
struct http_streams {
    sockaddr_storage host;
    int count;  // 0: a free entry
};

static struct {
    MHD_Daemon *daemon;
    int port;
    // Written before the daemon starts, read-only while it runs.
    std::string page_csp;
    std::string journal_folder;
    std::string host_names;
    sockaddr_storage listen;
    listen_address address;
    std::string tls_cert, tls_key;  // PEM texts; empty: plain HTTP
    // Connection threads take and give back event streams under the lock.
    std::mutex streams_lock;
    http_streams streams[HTTP_MAX_CONNECTIONS];
} srv;

// The request state behind the handler's first call of a GET or HEAD.
static const char HEADERS_SEEN = 0;

// The state of a POST: its body, read up to a bound into room taken at once
// (a login's password must not be left behind in a buffer given up as the body
// grows), and wiped when the request ends.
struct http_post {
    std::string body;
    int too_big;
};

// "'sha256-<base64>'" of the text between `open` and `close` in the page.
static std::string page_hash(const char *open, const char *close)
{
    const char *page = http_page_html;
    const char *start = strstr(page, open);
    start = start ? strchr(start, '>') : nullptr;
    const char *end = start ? strstr(start, close) : nullptr;
    if (!end)
        return "'none'";
    start++;
    struct sha256_ctx ctx;
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_init(&ctx);
    sha256_update(&ctx, (size_t)(end - start), (const uint8_t *)start);
    sha256_digest(&ctx, sizeof digest, digest);
    char text[BASE64_ENCODE_RAW_LENGTH(SHA256_DIGEST_SIZE) + 1];
    base64_encode_raw(text, sizeof digest, digest);
    text[sizeof text - 1] = '\0';
    return std::string("'sha256-") + text + "'";
}

// The page may run its own script and style and talk to this server, nothing else.
static void page_policy(void)
{
    srv.page_csp = "default-src 'none'; script-src " + page_hash("<script", "</script>") +
                   "; style-src " + page_hash("<style", "</style>") +
                   "; connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; "
                   "frame-ancestors 'none'";
}

static void security_headers(MHD_Response *r, const char *policy)
{
    MHD_add_response_header(r, "Content-Security-Policy", policy);
    MHD_add_response_header(r, "X-Frame-Options", "DENY");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(r, "Cross-Origin-Resource-Policy", "same-origin");
    MHD_add_response_header(r, "Cache-Control", "no-store");
}

static MHD_Result queue(MHD_Connection *c, unsigned status, MHD_Response *r, const char *type,
                        const char *policy)
{
    if (!r)
        return MHD_NO;
    MHD_add_response_header(r, "Content-Type", type);
    security_headers(r, policy);
    MHD_Result result = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return result;
}

static MHD_Result answer_text(MHD_Connection *c, unsigned status, const std::string &body, const char *type)
{
    MHD_Response *r = MHD_create_response_from_buffer(body.size(), (void *)body.data(), MHD_RESPMEM_MUST_COPY);
    return queue(c, status, r, type, CSP_NOTHING);
}

static MHD_Result answer_error(MHD_Connection *c, unsigned status, const char *text)
{
    return answer_text(c, status, std::string(text) + "\n", TEXT_PLAIN);
}

static MHD_Result answer_page(MHD_Connection *c, const char *, int)
{
    MHD_Response *r =
        MHD_create_response_from_buffer(http_page_html_size, (void *)http_page_html, MHD_RESPMEM_PERSISTENT);
    return queue(c, MHD_HTTP_OK, r, TEXT_HTML, srv.page_csp.c_str());
}

static MHD_Result answer_snapshot(MHD_Connection *c, int scene)
{
    std::string body;
    if (!http_snapshot_copy(scene ? nullptr : &body, scene ? &body : nullptr))
        return answer_error(c, MHD_HTTP_SERVICE_UNAVAILABLE, "503 no snapshot of the station yet");
    return answer_text(c, MHD_HTTP_OK, body, APPLICATION_JSON);
}

static MHD_Result answer_status(MHD_Connection *c, const char *, int)
{
    return answer_snapshot(c, 0);
}

static MHD_Result answer_scene(MHD_Connection *c, const char *, int)
{
    return answer_snapshot(c, 1);
}

static MHD_Result answer_metrics(MHD_Connection *c, const char *, int)
{
    std::string body;
    if (!http_snapshot_copy_metrics(&body))
        return answer_error(c, MHD_HTTP_SERVICE_UNAVAILABLE, "503 no snapshot of the station yet");
    // Counted by the connection threads, so read now rather than with the snapshot.
    body += "# HELP zendro_web_login_failures_total Failed logins to the station page.\n"
            "# TYPE zendro_web_login_failures_total counter\n"
            "zendro_web_login_failures_total " + std::to_string(sessions_failures_total()) + "\n";
    return answer_text(c, MHD_HTTP_OK, body, HTTP_METRICS_TYPE);
}

// A document built on the connection's thread (404 when it was not `found`);
// frees the buffer.
static MHD_Result answer_document(MHD_Connection *c, json_buf *b, int found)
{
    MHD_Result result;
    if (!found)
        result = answer_error(c, MHD_HTTP_NOT_FOUND, "404 not found");
    else if (b->failed)
        result = answer_error(c, MHD_HTTP_SERVICE_UNAVAILABLE, "503 out of memory");
    else
        result = answer_text(c, MHD_HTTP_OK, std::string(b->data, b->length), APPLICATION_JSON);
    json_free(b);
    return result;
}

// The passes' list (`which` null) or one pass; the documents are built on the
// connection's thread from a copy taken under the pass report's lock.
static MHD_Result answer_passes(MHD_Connection *c, const char *which)
{
    json_buf b;
    json_init(&b);
    int found = 1;
    if (which)
        found = http_passes_one_json(&b, which);
    else
        http_passes_list_json(&b);
    return answer_document(c, &b, found);
}

static MHD_Result answer_schedule(MHD_Connection *c, const char *, int)
{
    json_buf b;
    json_init(&b);
    http_schedule_json(&b);
    return answer_document(c, &b, 1);
}

static MHD_Result answer_pass_list(MHD_Connection *c, const char *, int)
{
    return answer_passes(c, nullptr);
}

static MHD_Result answer_pass(MHD_Connection *c, const char *which, int)
{
    return answer_passes(c, which);
}

static MHD_Result answer_journal_list(MHD_Connection *c, const char *, int)
{
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"cs\"><head><meta charset=\"utf-8\"><title>Den&iacute;k stanice</title>"
        "</head><body><h1>Den&iacute;k stanice</h1><p><a href=\"/\">Stanice</a></p><ul>\n";
    for (const std::string &name : http_journal_list(srv.journal_folder.c_str(), HTTP_JOURNAL_LIST_MAX))
        html += "<li><a href=\"" + name + "\">" + name + "</a></li>\n";
    html += "</ul></body></html>\n";
    return answer_text(c, MHD_HTTP_OK, html, TEXT_HTML);
}

static MHD_Result answer_journal_file(MHD_Connection *c, const char *name, int)
{
    uint64_t size = 0;
    int fd = http_journal_open(srv.journal_folder.c_str(), name, &size);
    if (fd < 0)
        return answer_error(c, MHD_HTTP_NOT_FOUND, "404 not found");
    MHD_Response *r = MHD_create_response_from_fd(size, fd);  // owns fd from here on
    if (!r) {
        close(fd);
        return MHD_NO;
    }
    std::string disposition = std::string("attachment; filename=\"") + name + "\"";
    MHD_add_response_header(r, "Content-Disposition", disposition.c_str());
    return queue(c, MHD_HTTP_OK, r, "application/octet-stream", CSP_NOTHING);
}

// One event-stream client: what is still to be sent of the last events.
struct sse_client {
    uint64_t seen;
    uint64_t commands_seen;  // the serial of the commands last sent; UINT64_MAX before the first
    int scene_sent;
    http_pass_stream pass;
    std::string out;
    size_t offset;
    sockaddr_storage peer;
};

static void sse_next(sse_client *s, int ready)
{
    s->out.clear();
    s->offset = 0;
    if (!ready) {
        s->out = ": idle\n\n";  // lets a browser and the library notice a dead peer
        return;
    }
    std::string status, scene;
    s->seen = http_snapshot_copy(&status, s->scene_sent ? nullptr : &scene);
    if (!s->scene_sent) {
        s->out = "retry: 1000\nevent: scene\ndata: " + scene + "\n\n";
        s->scene_sent = 1;
    }
    s->out += "event: status\ndata: " + status + "\n\n";
    http_passes_event(&s->pass, &s->out);
    std::string commands;
    uint64_t serial = http_command_recent(&commands);
    if (http_auth_enabled() && serial != s->commands_seen) {
        s->out += "event: commands\ndata: " + commands + "\n\n";
        s->commands_seen = serial;
    }
}

static ssize_t sse_read(void *cls, uint64_t, char *buf, size_t max)
{
    sse_client *s = (sse_client *)cls;
    if (s->offset >= s->out.size()) {
        int ready = http_snapshot_wait(s->seen, HTTP_KEEPALIVE_MS);
        if (ready < 0)
            return MHD_CONTENT_READER_END_OF_STREAM;
        sse_next(s, ready);
    }
    size_t n = s->out.size() - s->offset;
    if (n > max)
        n = max;
    memcpy(buf, s->out.data() + s->offset, n);
    s->offset += n;
    return (ssize_t)n;
}

static void copy_address(const sockaddr *a, sockaddr_storage *out)
{
    memset(out, 0, sizeof *out);
    if (a)
        memcpy(out, a, a->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
}

// Counts a stream of `peer`'s address; 0 when it holds HTTP_PER_HOST_EVENTS.
static int streams_take(const sockaddr_storage *peer)
{
    std::lock_guard<std::mutex> hold(srv.streams_lock);
    http_streams *unused = nullptr;
    for (http_streams &e : srv.streams) {
        if (e.count && listen_address_same_host((const sockaddr *)&e.host, (const sockaddr *)peer)) {
            if (e.count >= HTTP_PER_HOST_EVENTS)
                return 0;
            e.count++;
            return 1;
        }
        if (!e.count && !unused)
            unused = &e;
    }
    if (!unused)
        return 0;  // never: there are no more streams than connections
    unused->host = *peer;
    unused->count = 1;
    return 1;
}

static void streams_give(const sockaddr_storage *peer)
{
    std::lock_guard<std::mutex> hold(srv.streams_lock);
    for (http_streams &e : srv.streams)
        if (e.count && listen_address_same_host((const sockaddr *)&e.host, (const sockaddr *)peer)) {
            e.count--;
            return;
        }
}

static void sse_free(void *cls)
{
    sse_client *s = (sse_client *)cls;
    streams_give(&s->peer);
    delete s;
}

static MHD_Result answer_events(MHD_Connection *c, const char *, int head)
{
    if (head)
        return queue(c, MHD_HTTP_OK, MHD_create_response_from_buffer(0, (void *)"", MHD_RESPMEM_PERSISTENT),
                     "text/event-stream", CSP_NOTHING);
    sse_client *s = new (std::nothrow) sse_client();
    if (!s)
        return MHD_NO;
    s->commands_seen = UINT64_MAX;
    const union MHD_ConnectionInfo *peer = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    copy_address(peer ? peer->client_addr : nullptr, &s->peer);
    if (!streams_take(&s->peer)) {
        delete s;
        return answer_error(c, MHD_HTTP_TOO_MANY_REQUESTS, "429 too many event streams from this address");
    }
    MHD_Response *r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, sse_read, s, sse_free);
    if (!r) {
        sse_free(s);
        return MHD_NO;
    }
    // A stream ends only with the server: its connection is never reused.
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
    return queue(c, MHD_HTTP_OK, r, "text/event-stream", CSP_NOTHING);
}

// The peer's address without its port, and whether it is this machine.
static void peer_of(MHD_Connection *c, char *out, size_t size, int *loopback)
{
    sockaddr_storage peer;
    const union MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    copy_address(info ? info->client_addr : nullptr, &peer);
    listen_address_format((const sockaddr *)&peer, out, size);
    char *colon = strrchr(out, ':');
    if (colon && peer.ss_family != 0)
        *colon = 0;
    *loopback = listen_address_is_loopback((const sockaddr *)&peer);
}

// The fields of the request that logins and commands judge.
static void auth_request(MHD_Connection *c, const std::string *body, http_auth_request *r, char *address,
                         size_t size)
{
    r->body = body ? body->data() : "";
    r->body_length = body ? body->size() : 0;
    r->body_over_max = 0;
    r->cookie = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_COOKIE);
    r->origin = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Origin");
    r->host = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    r->csrf = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "X-CSRF-Token");
    peer_of(c, address, size, &r->loopback);
    r->address = address;
    r->tls = !srv.tls_cert.empty();
}

static MHD_Result answer_auth(MHD_Connection *c, const http_auth_answer *a)
{
    MHD_Response *r = MHD_create_response_from_buffer(a->body.size(), (void *)a->body.data(), MHD_RESPMEM_MUST_COPY);
    if (r && !a->set_cookie.empty())
        MHD_add_response_header(r, MHD_HTTP_HEADER_SET_COOKIE, a->set_cookie.c_str());
    if (r && a->retry_after_s > 0)
        MHD_add_response_header(r, MHD_HTTP_HEADER_RETRY_AFTER, std::to_string(a->retry_after_s).c_str());
    return queue(c, a->status, r, APPLICATION_JSON, CSP_NOTHING);
}

static MHD_Result answer_session(MHD_Connection *c, const char *, int)
{
    if (!http_auth_enabled())
        return answer_error(c, MHD_HTTP_NOT_FOUND, "404 not found");
    char address[LISTEN_TEXT_SIZE];
    http_auth_request r;
    auth_request(c, nullptr, &r, address, sizeof address);
    http_auth_answer a;
    http_auth_session(&r, &a);
    return answer_auth(c, &a);
}

// The paths that take a POST, while logins are possible.
struct http_post_route {
    const char *path;
    void (*answer)(const http_auth_request *r, http_auth_answer *a);
};

static const http_post_route POST_ROUTES[] = {
    {"/api/login", http_auth_login},
    {"/api/logout", http_auth_logout},
    {"/api/command", http_command_post},
};

static const http_post_route *post_route(const char *url)
{
    if (!http_auth_enabled() || !url)
        return nullptr;
    for (const http_post_route &r : POST_ROUTES)
        if (strcmp(url, r.path) == 0)
            return &r;
    return nullptr;
}

static MHD_Result answer_post(MHD_Connection *c, const char *url, const http_post *p)
{
    char address[LISTEN_TEXT_SIZE];
    http_auth_request r;
    auth_request(c, &p->body, &r, address, sizeof address);
    r.body_over_max = p->too_big;  // each route refuses it and, for a command, records it
    http_auth_answer a;
    post_route(url)->answer(&r, &a);
    return answer_auth(c, &a);
}

// A POST's body is gathered up to its bound (the rest is read and dropped);
// the last call answers.
static MHD_Result post_step(MHD_Connection *c, const char *url, const char *data, size_t *size, http_post *p)
{
    if (*size) {
        if (p->body.size() + *size > HTTP_AUTH_BODY_MAX)
            p->too_big = 1;
        else
            p->body.append(data, *size);
        *size = 0;
        return MHD_YES;
    }
    return answer_post(c, url, p);
}

// The record of the connection's head (page/http_heads.h), kept as its
// socket context one above its number, so that null is none.
static int head_id(MHD_Connection *c)
{
    const union MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info && info->socket_context ? (int)(intptr_t)info->socket_context - 1 : -1;
}

static void on_connection(void *, MHD_Connection *c, void **context, enum MHD_ConnectionNotificationCode what)
{
    if (what == MHD_CONNECTION_NOTIFY_CLOSED) {
        http_heads_closed(head_id(c));
        *context = nullptr;
        return;
    }
    const union MHD_ConnectionInfo *fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    int id = fd ? http_heads_opened(fd->connect_fd) : -1;
    *context = (void *)(intptr_t)(id + 1);
}

// A request answered (or ended): the connection's next head may begin.
static void request_done(void *, MHD_Connection *c, void **state, enum MHD_RequestTerminationCode)
{
    http_heads_waiting(head_id(c));
    if (*state && *state != (void *)&HEADERS_SEEN) {
        http_post *p = (http_post *)*state;
        sodium_memzero(&p->body[0], p->body.size());
        delete p;
    }
    *state = nullptr;
}

// One path of the server. A handler gets the part of the path behind `path`
// (empty unless the row is a prefix) and whether the request is a HEAD.
struct http_route {
    const char *path;
    int prefix;  // 1: every path that starts with `path`
    MHD_Result (*answer)(MHD_Connection *c, const char *rest, int head);
};

// The first row that matches answers.
static const http_route ROUTES[] = {
    {"/", 0, answer_page},
    {"/api/status", 0, answer_status},
    {"/api/scene", 0, answer_scene},
    {"/events", 0, answer_events},
    {"/api/passes", 0, answer_pass_list},
    {"/api/passes/", 1, answer_pass},
    {"/api/schedule", 0, answer_schedule},
    {"/metrics", 0, answer_metrics},
    {"/journal/", 0, answer_journal_list},
    {"/journal/", 1, answer_journal_file},
    {"/api/session", 0, answer_session},
};

static MHD_Result route(MHD_Connection *c, const char *url, int head)
{
    for (const http_route &r : ROUTES) {
        size_t n = strlen(r.path);
        if (r.prefix ? strncmp(url, r.path, n) == 0 : strcmp(url, r.path) == 0)
            return r.answer(c, url + n, head);
    }
    return answer_error(c, MHD_HTTP_NOT_FOUND, "404 not found");
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes %XX in place, except %00: a NUL would cut the path short (so that
// "/journal/%00" read as "/journal/"), so it stays as written and matches no
// route. Answers the new length.
static size_t http_unescape(void *, MHD_Connection *, char *s)
{
    char *out = s;
    for (const char *in = s; *in; in++) {
        int hi = in[0] == '%' ? hex_value(in[1]) : -1;
        int lo = hi >= 0 ? hex_value(in[2]) : -1;
        if (lo >= 0 && (hi | lo) != 0) {
            *out++ = (char)(hi * 16 + lo);
            in += 2;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
    return (size_t)(out - s);
}

static MHD_Result count_host(void *cls, enum MHD_ValueKind, const char *key, const char *)
{
    if (strcasecmp(key, MHD_HTTP_HEADER_HOST) == 0)
        (*(int *)cls)++;
    return MHD_YES;
}

// Whether the request's Host is this server's: its listen address, the
// address the connection came to, loopback or a name given at start. HTTP/1.1
// must give exactly one Host; HTTP/1.0 may give none.
static http_host_verdict host_verdict(MHD_Connection *c, const char *version)
{
    int hosts = 0;
    MHD_get_connection_values(c, MHD_HEADER_KIND, count_host, &hosts);
    if (hosts > 1 || (hosts == 0 && strcmp(version, MHD_HTTP_VERSION_1_0) != 0))
        return HTTP_HOST_BAD;
    sockaddr_storage local;
    socklen_t len = sizeof local;
    memset(&local, 0, sizeof local);
    const union MHD_ConnectionInfo *fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (fd)
        getsockname(fd->connect_fd, (sockaddr *)&local, &len);
    const sockaddr *ours[] = {(const sockaddr *)&srv.listen, (const sockaddr *)&local};
    const char *host = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    return http_host_check(host, ours, 2, srv.host_names.c_str());
}

// The refusals made on the head alone, before a body would be read: a Host
// that is not ours, a method other than GET or HEAD (or POST to a path that
// takes one, while logins are possible). MHD_YES lets the request go on, with
// its state set.
static MHD_Result admit(MHD_Connection *c, const char *url, const char *method, const char *version, void **state)
{
    *state = (void *)&HEADERS_SEEN;
    http_host_verdict host = host_verdict(c, version);
    if (host == HTTP_HOST_BAD)
        return answer_error(c, MHD_HTTP_BAD_REQUEST, "400 bad Host");
    if (host == HTTP_HOST_OTHER)
        return answer_error(c, MHD_HTTP_MISDIRECTED_REQUEST, "421 this server does not answer for that host");
    if (strcmp(method, MHD_HTTP_METHOD_GET) == 0 || strcmp(method, MHD_HTTP_METHOD_HEAD) == 0)
        return MHD_YES;
    if (strcmp(method, MHD_HTTP_METHOD_POST) == 0 && post_route(url)) {
        http_post *p = new (std::nothrow) http_post();
        *state = p;
        if (!p)
            return MHD_NO;
        p->body.reserve(HTTP_AUTH_BODY_MAX);
        return MHD_YES;
    }
    *state = (void *)&HEADERS_SEEN;
    MHD_Response *r =
        MHD_create_response_from_buffer(sizeof NOT_ALLOWED - 1, (void *)NOT_ALLOWED, MHD_RESPMEM_PERSISTENT);
    if (r)
        MHD_add_response_header(r, "Allow", "GET, HEAD");
    return queue(c, MHD_HTTP_METHOD_NOT_ALLOWED, r, TEXT_PLAIN, CSP_NOTHING);
}

// The first call brings the head, which admit judges; a body that a GET may
// carry is read and dropped; the last call, with nothing more to come, answers.
static MHD_Result http_answer(void *, MHD_Connection *c, const char *url, const char *method,
                              const char *version, const char *upload_data, size_t *upload_size, void **state)
{
    if (!*state) {
        http_heads_done(head_id(c));
        return admit(c, url, method, version, state);
    }
    if (*state != (void *)&HEADERS_SEEN)
        return post_step(c, url, upload_data, upload_size, (http_post *)*state);
    if (*upload_size) {
        *upload_size = 0;
        return MHD_YES;
    }
    return route(c, url ? url : "", strcmp(method, MHD_HTTP_METHOD_HEAD) == 0);
}

void http_server_use_tls(const char *cert_pem, const char *key_pem)
{
    srv.tls_cert = cert_pem;
    srv.tls_key = key_pem;
}

// The library's daemon on the settings in `srv`; null when it cannot start.
static MHD_Daemon *daemon_start(void)
{
    // Without the wake-up channel a finished connection keeps its slot and
    // descriptor until the next connection wakes the listening thread.
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC;
    if (srv.listen.ss_family == AF_INET6)
        flags |= MHD_USE_IPv6;
    const char *cert = srv.tls_cert.empty() ? nullptr : srv.tls_cert.c_str();
    if (cert)
        flags |= MHD_USE_TLS;
    const sockaddr *at = (const sockaddr *)&srv.listen;
    // One place more than the connections served, kept for a newcomer, which
    // takes the place of a connection slow to send its head.
    // The certificate options come last: without TLS they end the list.
    return MHD_start_daemon(flags, (uint16_t)listen_address_port(at), nullptr, nullptr, http_answer, nullptr,
                            MHD_OPTION_SOCK_ADDR, at,
                            MHD_OPTION_CONNECTION_LIMIT, (unsigned)HTTP_MAX_CONNECTIONS + 1,
                            MHD_OPTION_NOTIFY_CONNECTION, on_connection, nullptr,
                            MHD_OPTION_PER_IP_CONNECTION_LIMIT, (unsigned)HTTP_PER_HOST_CONNECTIONS,
                            MHD_OPTION_CONNECTION_TIMEOUT, (unsigned)HTTP_TIMEOUT_S,
                            MHD_OPTION_CONNECTION_MEMORY_LIMIT, (size_t)HTTP_HEADER_MEMORY,
                            MHD_OPTION_UNESCAPE_CALLBACK, http_unescape, nullptr,
                            MHD_OPTION_NOTIFY_COMPLETED, request_done, nullptr,
                            cert ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, cert,
                            MHD_OPTION_HTTPS_MEM_KEY, srv.tls_key.c_str(), MHD_OPTION_END);
}

int http_server_start(const listen_address *address, const char *journal_folder, const char *host_names)
{
    if (srv.daemon)
        return 1;
    http_snapshot_reset();
    page_policy();
    srv.journal_folder = journal_folder;
    srv.host_names = host_names;
    srv.address = *address;
    srv.listen = address->socket;
    memset(srv.streams, 0, sizeof srv.streams);
    srv.daemon = http_heads_start((int)HTTP_MAX_CONNECTIONS + 1) ? daemon_start() : nullptr;
    const union MHD_DaemonInfo *info =
        srv.daemon ? MHD_get_daemon_info(srv.daemon, MHD_DAEMON_INFO_LISTEN_FD) : nullptr;
    char text[LISTEN_TEXT_SIZE];
    srv.port = info ? listen_address_bound(info->listen_fd, text, sizeof text) : 0;
    if (!srv.port) {
        if (srv.daemon)
            MHD_stop_daemon(srv.daemon);
        http_heads_stop();
        srv.daemon = nullptr;
        log_printf("HTTP: stránku stanice nelze spustit na %s.\n", address->text);
        return 0;
    }
    http_snapshot_take();
    log_printf("HTTP: stránka stanice na %s://%s/%s\n", srv.tls_cert.empty() ? "http" : "https", text,
               http_auth_enabled() ? " (s prihlasenim)" : "");
    return 1;
}

int http_server_reload_tls(const char *pair)
{
    std::string cert, key;
    char why[512];
    if (!http_tls_load(pair, &cert, &key, why, sizeof why)) {
        log_printf("HTTP: nove soubory TLS nelze pouzit (%s), plati dosavadni.\n", why);
        return 0;
    }
    if (!srv.daemon) {
        http_server_use_tls(cert.c_str(), key.c_str());
        return 1;
    }
    std::string old_cert = srv.tls_cert, old_key = srv.tls_key;
    listen_address address = srv.address;
    // The port the system picked stays the server's.
    if (address.socket.ss_family == AF_INET6)
        ((sockaddr_in6 *)&address.socket)->sin6_port = htons((uint16_t)srv.port);
    else
        ((sockaddr_in *)&address.socket)->sin_port = htons((uint16_t)srv.port);
    std::string folder = srv.journal_folder, names = srv.host_names;
    http_server_stop();
    http_server_use_tls(cert.c_str(), key.c_str());
    if (http_server_start(&address, folder.c_str(), names.c_str())) {
        log_printf("HTTP: soubory TLS nacteny znovu.\n");
        return 1;
    }
    http_server_use_tls(old_cert.c_str(), old_key.c_str());
    http_server_start(&address, folder.c_str(), names.c_str());
    return 0;
}

int http_server_port(void)
{
    return srv.daemon ? srv.port : 0;
}

void http_server_stop(void)
{
    if (!srv.daemon)
        return;
    http_snapshot_close();
    MHD_stop_daemon(srv.daemon);
    http_heads_stop();
    srv.daemon = nullptr;
    srv.port = 0;
}
