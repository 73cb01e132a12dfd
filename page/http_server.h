// The station page's HTTP server: read-only, off unless asked for, on its own
// threads so that the control cycle never waits for a browser.
//
// Requests whose Host names another server are refused with 421 (400 when the
// field cannot be read, or is given twice), before anything else.
//
// Routes (GET and HEAD; POST to the login paths while a users file has users,
// page/http_auth.h; anything else is 405):
//   /             the page (one HTML document with its script and style)
//   /api/status   the latest snapshot as JSON (503 before the first one)
//   /api/scene    the sky plot's static layers as JSON
//   /events       server-sent events: "scene" once, then "status" on every snapshot,
//                 with "pass" after it when the pass under way has changed
//                 (429 beyond HTTP_PER_HOST_EVENTS streams of one address)
//   /api/passes   the tracking reports of the last passes; /api/passes/<id> one of
//                 them with its samples, /api/passes/current the pass under way
//   /api/schedule the tracking program's day plan, as `trackfeed --plan --json` prints it
//   /metrics      the latest snapshot's figures for monitoring (Prometheus text format)
//   /journal/     the journal's day files, listed; /journal/YYYY_MM_DD.dbf one of them
//   /api/session  the request's session (while logins are possible)
//   POST /api/login, /api/logout, /api/command
// Every answer carries the security headers (a content security policy that
// lets the page run only its own script and style, no framing, no sniffing).
//
// Threads: the library's listening thread and one thread per connection, at
// most HTTP_MAX_CONNECTIONS of them. They read only the snapshots
// (page/http_snapshot.h), the passes' copies (control/pass_report.h), the
// plan's copy (tracking/plan_store.h), the journal folder and the embedded page.
#pragma once

#include <stddef.h>

#include "base/listen_address.h"

enum {
    HTTP_MAX_CONNECTIONS = 32,
    HTTP_PER_HOST_CONNECTIONS = 8,  // of them one address may hold
    HTTP_PER_HOST_EVENTS = 4,       // event streams of one address: its other connections stay free for requests
    HTTP_TIMEOUT_S = 10,           // a connection idle this long is closed
    HTTP_HEADER_MEMORY = 8192,     // a request whose headers need more is refused
    HTTP_KEEPALIVE_MS = 5000,      // the event stream's comment line when nothing changed
    HTTP_JOURNAL_LIST_MAX = 4000,  // day files listed at most
};

// Starts listening on `address` and takes the first snapshot; logs one line
// either way. The journal is served from `journal_folder` (empty: the working
// directory); `host_names` are the names besides the server's own addresses
// and loopback that a request's Host may give (comma-separated, "" for none,
// see page/http_host.h). Both are read once here. Answers 1 when it listens.
// UI thread.
int http_server_start(const listen_address *address, const char *journal_folder, const char *host_names);
// Serves HTTPS with these PEM texts (page/http_tls.h checked them) from the
// next start on; empty texts: plain HTTP. UI thread, while stopped.
void http_server_use_tls(const char *cert_pem, const char *key_pem);
// Reads the TLS pair `pair` again (SIGHUP: renewed files) and, when it is
// good, starts the server anew on them: open connections end, event streams
// connect again. A bad pair is logged and the server keeps the one it has.
// Answers 1 when the new pair is in force. UI thread.
int http_server_reload_tls(const char *pair);
// The port it listens on (the one the system picked for 0); 0 when stopped.
int http_server_port(void);
// Ends every connection and stops listening; nothing when not started. UI thread.
void http_server_stop(void);
