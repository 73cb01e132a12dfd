// The station page's logins, without the HTTP library: the login and logout
// bodies judged into an answer (status, body, cookie), the session cookie
// read from a Cookie header, and the checks a changing request must pass (its
// session, its role, its CSRF token, its Origin).
//
// Threads: the server's connection threads; everything here may run on any
// thread (the state is in auth/sessions and auth/users).
#pragma once

#include <stddef.h>

#include <string>

#include "auth/sessions.h"

enum {
    HTTP_AUTH_BODY_MAX = 4096,  // a login or command body longer than this is refused
};

// What the connection asked, as the server saw it.
struct http_auth_request {
    const char *body;    // the request's body (need not be terminated)
    size_t body_length;
    int body_over_max;   // the body was longer than HTTP_AUTH_BODY_MAX: `body` holds only its start
    const char *cookie;  // the Cookie field, or null
    const char *origin;  // the Origin field, or null
    const char *host;    // the Host field, or null
    const char *csrf;    // the X-CSRF-Token field, or null
    const char *address; // the peer's address as text, without its port
    int loopback;        // the peer is this machine
    int tls;             // the connection is HTTPS
};

struct http_auth_answer {
    unsigned status;
    std::string body;        // JSON
    std::string set_cookie;  // the Set-Cookie value, empty for none
    int retry_after_s;       // 0: no Retry-After
};

// 1 while logins are possible (a users file with users was read).
int http_auth_enabled(void);

// POST /api/login.
void http_auth_login(const http_auth_request *r, http_auth_answer *a);
// POST /api/logout: the session ended, the cookie taken back.
void http_auth_logout(const http_auth_request *r, http_auth_answer *a);
// GET /api/session: the request's session (user, role, CSRF token), or 401.
void http_auth_session(const http_auth_request *r, http_auth_answer *a);

// The two strings of a login body into `user` and `password`; 0 when it is
// not {"user": "...", "password": "..."} (strings without NUL, within the
// lengths a name and a password may have).
int http_auth_login_body(const char *body, size_t length, std::string *user, std::string *password);

// The session token of a Cookie field ("a=b; zendro_session=<hex>; c=d")
// into `token`; 0 when it holds none of the right shape.
int http_auth_cookie_token(const char *cookie, char token[SESSION_TOKEN_TEXT]);

// The checks of a request that changes the station: its Origin (when it
// gives one) is the page's own, it has a session, the session's role is
// operator and its X-CSRF-Token is the session's. Answers 1 with the
// session in `s`; 0 with the refusal (401, 403) in `a`. `s->user` names the
// session's user from the moment one was found, empty before.
int http_auth_operator(const http_auth_request *r, session_info *s, http_auth_answer *a);

// An answer {"error": text} with `status`.
void http_auth_refuse(http_auth_answer *a, unsigned status, const char *text);
