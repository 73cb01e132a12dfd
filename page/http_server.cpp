// The station page's HTTP server on libmicrohttpd. The library runs a
// listening thread and a thread per connection (at most 32), enforces the
// limits given at start (connections, idle time, the memory a request's
// headers may take) and answers malformed requests itself; this module routes
// what is left and reads nothing but the snapshots, the embedded page and
// the journal folder.
//
// Threads: http_server_start and http_server_stop run on the UI thread. Every
// handler runs on a connection's thread; the event stream's reader blocks on
// the snapshot condition, which thread-per-connection mode allows, and the
// stop closes the snapshots first so that every reader returns at once.
#include "page/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>
#include <nettle/base64.h>
#include <nettle/sha2.h>

#include <string>

#include "base/log.h"
#include "base/station.h"
#include "page/http_journal.h"
#include "page/http_page.h"
#include "page/http_passes.h"
#include "page/http_snapshot.h"

static const char JOURNAL_PREFIX[] = "/journal/";
static const char PASSES_PREFIX[] = "/api/passes/";
static const char TEXT_PLAIN[] = "text/plain; charset=utf-8";
static const char TEXT_HTML[] = "text/html; charset=utf-8";
static const char APPLICATION_JSON[] = "application/json; charset=utf-8";
// Answers that are not the page load nothing and may not be framed.
static const char NOT_ALLOWED[] = "405 GET or HEAD only";
static const char CSP_NOTHING[] = "default-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

static struct {
    MHD_Daemon *daemon;
    int port;
    std::string page_csp;  // written before the daemon starts, read-only while it runs
} srv;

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

static MHD_Result answer_page(MHD_Connection *c)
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
    MHD_Result result;
    if (!found)
        result = answer_error(c, MHD_HTTP_NOT_FOUND, "404 not found");
    else if (b.failed)
        result = answer_error(c, MHD_HTTP_SERVICE_UNAVAILABLE, "503 out of memory");
    else
        result = answer_text(c, MHD_HTTP_OK, std::string(b.data, b.length), APPLICATION_JSON);
    json_free(&b);
    return result;
}

static MHD_Result answer_journal_list(MHD_Connection *c)
{
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"cs\"><head><meta charset=\"utf-8\"><title>Den&iacute;k stanice</title>"
        "</head><body><h1>Den&iacute;k stanice</h1><p><a href=\"/\">Stanice</a></p><ul>\n";
    for (const std::string &name : http_journal_list(settings.journal_folder, HTTP_JOURNAL_LIST_MAX))
        html += "<li><a href=\"" + name + "\">" + name + "</a></li>\n";
    html += "</ul></body></html>\n";
    return answer_text(c, MHD_HTTP_OK, html, TEXT_HTML);
}

static MHD_Result answer_journal_file(MHD_Connection *c, const char *name)
{
    uint64_t size = 0;
    int fd = http_journal_open(settings.journal_folder, name, &size);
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
    int scene_sent;
    http_pass_stream pass;
    std::string out;
    size_t offset;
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

static void sse_free(void *cls)
{
    delete (sse_client *)cls;
}

static MHD_Result answer_events(MHD_Connection *c, int head)
{
    if (head)
        return queue(c, MHD_HTTP_OK, MHD_create_response_from_buffer(0, (void *)"", MHD_RESPMEM_PERSISTENT),
                     "text/event-stream", CSP_NOTHING);
    sse_client *s = new (std::nothrow) sse_client();
    if (!s)
        return MHD_NO;
    MHD_Response *r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, sse_read, s, sse_free);
    if (!r) {
        delete s;
        return MHD_NO;
    }
    return queue(c, MHD_HTTP_OK, r, "text/event-stream", CSP_NOTHING);
}

static MHD_Result route(MHD_Connection *c, const char *url, int head)
{
    if (strcmp(url, "/") == 0)
        return answer_page(c);
    if (strcmp(url, "/api/status") == 0)
        return answer_snapshot(c, 0);
    if (strcmp(url, "/api/scene") == 0)
        return answer_snapshot(c, 1);
    if (strcmp(url, "/events") == 0)
        return answer_events(c, head);
    if (strcmp(url, "/api/passes") == 0)
        return answer_passes(c, nullptr);
    if (strncmp(url, PASSES_PREFIX, sizeof PASSES_PREFIX - 1) == 0)
        return answer_passes(c, url + sizeof PASSES_PREFIX - 1);
    if (strcmp(url, JOURNAL_PREFIX) == 0)
        return answer_journal_list(c);
    if (strncmp(url, JOURNAL_PREFIX, sizeof JOURNAL_PREFIX - 1) == 0)
        return answer_journal_file(c, url + sizeof JOURNAL_PREFIX - 1);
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

// Every request is answered at its first call: nothing here takes a body, so
// none is read, and a method other than GET or HEAD is refused before it is.
static MHD_Result http_answer(void *, MHD_Connection *c, const char *url, const char *method, const char *,
                              const char *, size_t *, void **)
{
    int head = strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    if (!head && strcmp(method, MHD_HTTP_METHOD_GET) != 0) {
        MHD_Response *r = MHD_create_response_from_buffer(sizeof NOT_ALLOWED - 1, (void *)NOT_ALLOWED,
                                                         MHD_RESPMEM_PERSISTENT);
        if (r)
            MHD_add_response_header(r, "Allow", "GET, HEAD");
        return queue(c, MHD_HTTP_METHOD_NOT_ALLOWED, r, TEXT_PLAIN, CSP_NOTHING);
    }
    return route(c, url ? url : "", head);
}

// The socket address of `address` and `port`; 0 for an address that is neither
// IPv4 nor IPv6 text.
static int socket_address(const char *address, int port, sockaddr_storage *out)
{
    memset(out, 0, sizeof *out);
    sockaddr_in *v4 = (sockaddr_in *)out;
    sockaddr_in6 *v6 = (sockaddr_in6 *)out;
    if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons((uint16_t)port);
        return 1;
    }
    if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons((uint16_t)port);
        return 1;
    }
    return 0;
}

// A bracketed IPv6 address, as a URL writes it.
static std::string url_host(const char *address)
{
    return strchr(address, ':') ? std::string("[") + address + "]" : std::string(address);
}

int http_server_start(const char *address, int port)
{
    if (srv.daemon)
        return 1;
    sockaddr_storage sa;
    int ok = socket_address(address, port, &sa);
    http_snapshot_reset();
    page_policy();
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
    if (ok && sa.ss_family == AF_INET6)
        flags |= MHD_USE_IPv6;
    if (ok)
        srv.daemon = MHD_start_daemon(flags, (uint16_t)port, nullptr, nullptr, http_answer, nullptr,
                                      MHD_OPTION_SOCK_ADDR, (struct sockaddr *)&sa,
                                      MHD_OPTION_CONNECTION_LIMIT, (unsigned)HTTP_MAX_CONNECTIONS,
                                      MHD_OPTION_CONNECTION_TIMEOUT, (unsigned)HTTP_TIMEOUT_S,
                                      MHD_OPTION_CONNECTION_MEMORY_LIMIT, (size_t)HTTP_HEADER_MEMORY,
                                      MHD_OPTION_UNESCAPE_CALLBACK, http_unescape, nullptr, MHD_OPTION_END);
    std::string host = url_host(address);
    if (!srv.daemon) {
        log_printf("HTTP: stránku stanice nelze spustit na %s:%d.\n", host.c_str(), port);
        return 0;
    }
    const union MHD_DaemonInfo *info = MHD_get_daemon_info(srv.daemon, MHD_DAEMON_INFO_BIND_PORT);
    srv.port = info && info->port ? info->port : port;
    http_snapshot_take();
    log_printf("HTTP: stránka stanice na http://%s:%d/\n", host.c_str(), srv.port);
    return 1;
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
    srv.daemon = nullptr;
    srv.port = 0;
}
