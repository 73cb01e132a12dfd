// Logins on the station page: JSON bodies read with jansson, the password
// checked by auth/users on the connection's own thread (never the
// user-interface thread), sessions and lockouts kept by auth/sessions.
#include "page/http_auth.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <jansson.h>
#include <sodium.h>

#include "base/log.h"
#include "base/satellite_name.h"
#include "page/json.h"

// The equals sign is part of the constant, so `sizeof COOKIE_NAME - 1` (15) is the offset of the
// token in a cookie field, and the writers append the token directly.
static const char COOKIE_NAME[] = "zendro_session=";

int http_auth_enabled(void)
{
    return users_count() > 0;
}

// Writes only the status and the body. A cookie or retry time already in `a` would survive, so the
// handlers below clear `a` before they call this.
void http_auth_refuse(http_auth_answer *a, unsigned status, const char *text)
{
    json_buf b;
    json_init(&b);
    json_object(&b);
    json_member_text(&b, "error", text);
    json_end(&b);
    a->status = status;
    // The text is copied out before json_free releases the buffer; a buffer that failed still
    // gives a valid JSON object.
    a->body = b.failed ? std::string("{}") : std::string(b.data, b.length);
    json_free(&b);
}

// The page's own session document: {"user", "role", "csrf"}.
static void session_document(http_auth_answer *a, const session_info *s)
{
    json_buf b;
    json_init(&b);
    json_object(&b);
    json_member_text(&b, "user", s->user);
    json_member_text(&b, "role", users_role_name(s->role));
    // The page sends this value back as X-CSRF-Token, where http_auth_operator compares it with
    // the session's.
    json_member_text(&b, "csrf", s->csrf);
    json_end(&b);
    a->status = 200;
    a->body = b.failed ? std::string("{}") : std::string(b.data, b.length);
    json_free(&b);
}

// Walks the fields between semicolons. In "a=b; zendro_session=<hex>; c=d" the first field has
// length 3 and is passed over, the second matches. A null field skips the loop and leaves `token`
// empty. The first field of the right name and length decides, even when its characters are then
// refused.
int http_auth_cookie_token(const char *cookie, char token[SESSION_TOKEN_TEXT])
{
    token[0] = 0;
    for (const char *p = cookie; p && *p;) {
        while (*p == ' ' || *p == ';' || *p == '\t')
            p++;
        size_t n = strcspn(p, ";");
        size_t name = sizeof COOKIE_NAME - 1;
        // The exact length is tested first, so the copy below stays within this field and fills
        // `token` with room for its terminator.
        if (n == name + SESSION_TOKEN_TEXT - 1 && strncmp(p, COOKIE_NAME, name) == 0) {
            memcpy(token, p + name, SESSION_TOKEN_TEXT - 1);
            token[SESSION_TOKEN_TEXT - 1] = 0;
            // Lower-case hex only; a token with capitals is refused.
            return strspn(token, "0123456789abcdef") == SESSION_TOKEN_TEXT - 1;
        }
        p += n;
    }
    return 0;
}

// The Origin, when given, names the Host the request was sent to: a form or
// script of a page elsewhere carries its own origin.
static int origin_is_ours(const http_auth_request *r)
{
    if (!r->origin)
        return 1;
    const char *authority = strstr(r->origin, "://");
    return authority && r->host && strcasecmp(authority + 3, r->host) == 0;
}

int http_auth_login_body(const char *body, size_t length, std::string *user, std::string *password)
{
    json_error_t error;
    json_t *doc = json_loadb(body, length, JSON_REJECT_DUPLICATES, &error);
    json_t *u = doc ? json_object_get(doc, "user") : nullptr;
    json_t *p = doc ? json_object_get(doc, "password") : nullptr;
    // jansson's getters and type tests accept null, so a body that does not parse ends up here as
    // 0. A strlen equal to the stored length means no NUL inside, so later C-string calls see the
    // whole value.
    int ok = json_is_string(u) && json_is_string(p) && json_string_length(p) <= USERS_PASSWORD_MAX &&
             json_string_length(u) <= SESSION_KEY_MAX && strlen(json_string_value(u)) == json_string_length(u) &&
             strlen(json_string_value(p)) == json_string_length(p);
    if (ok) {
        // The name reaches the log and the failure records when the login fails.
        *user = json_string_value(u);
        satellite_name_blank_controls(&(*user)[0], user->size());
        *password = json_string_value(p);
    }
    // This must come before json_decref, because `p` belongs to `doc`; it also runs for a body
    // that is refused.
    if (json_is_string(p))  // jansson frees its copy without wiping it
        sodium_memzero((char *)json_string_value(p), json_string_length(p));
    json_decref(doc);
    return ok;
}

// The refusals before a password is looked at; 1 when the login may go on.
static int login_admitted(const http_auth_request *r, http_auth_answer *a)
{
    if (!r->tls && !r->loopback) {
        http_auth_refuse(a, 403, "logins only over HTTPS, or from this machine (a reverse proxy that ends TLS)");
        log_printf("AUTH: prihlaseni z %s bez TLS odmitnuto.\n", r->address);
        return 0;
    }
    if (!origin_is_ours(r)) {
        http_auth_refuse(a, 403, "this page's own origin only");
        return 0;
    }
    // `body` holds only the start of an oversized request, so this has to be settled before the
    // parsing.
    if (r->body_over_max || r->body_length > HTTP_AUTH_BODY_MAX) {
        http_auth_refuse(a, 400, "body over 4 KiB");
        return 0;
    }
    return 1;
}

static std::string session_cookie(const char *token, int tls)
{
    // Secure is left out on plain HTTP, which login_admitted lets through only from this machine.
    // Without Max-Age or Expires the browser keeps the cookie for its own session.
    return std::string(COOKIE_NAME) + token + "; HttpOnly; SameSite=Strict; Path=/" + (tls ? "; Secure" : "");
}

void http_auth_login(const http_auth_request *r, http_auth_answer *a)
{
    *a = http_auth_answer{};
    std::string user, password;
    if (!login_admitted(r, a))
        return;
    if (!http_auth_login_body(r->body, r->body_length, &user, &password)) {
        http_auth_refuse(a, 400, "the body is {\"user\": \"...\", \"password\": \"...\"}");
        return;
    }
    int locked_s = sessions_locked_s(user.c_str(), r->address);
    // While a lockout runs the password is not checked, and the return below comes before
    // sessions_failed, so such a try is not counted as another failure.
    int role = locked_s > 0 ? USERS_NONE : users_check(user.c_str(), password.c_str());
    sodium_memzero(&password[0], password.size());
    if (locked_s > 0) {
        http_auth_refuse(a, 429, "too many failed logins; try again later");
        a->retry_after_s = locked_s;
        return;
    }
    if (role == USERS_NONE) {
        sessions_failed(user.c_str(), r->address);
        http_auth_refuse(a, 401, "wrong name or password");
        return;
    }
    sessions_succeeded(user.c_str(), r->address);
    char token[SESSION_TOKEN_TEXT];
    session_info s;
    if (!sessions_open(user.c_str(), role, token, &s)) {
        http_auth_refuse(a, 503, "no random numbers for a session");
        return;
    }
    log_printf("AUTH: uzivatel %s (%s) prihlasen z %s.\n", s.user, users_role_name(role), r->address);
    session_document(a, &s);
    a->set_cookie = session_cookie(token, r->tls);
    sodium_memzero(token, sizeof token);
}

void http_auth_logout(const http_auth_request *r, http_auth_answer *a)
{
    *a = http_auth_answer{};
    char token[SESSION_TOKEN_TEXT];
    session_info s;
    if (!origin_is_ours(r)) {
        http_auth_refuse(a, 403, "this page's own origin only");
        return;
    }
    // The lookup fills `s` for the log line, so it precedes the close. Without a live session the
    // answer is still 200 and the cookie is still taken back.
    if (http_auth_cookie_token(r->cookie, token) && sessions_find(token, &s)) {
        sessions_close(token);
        log_printf("AUTH: uzivatel %s odhlasen z %s.\n", s.user, r->address);
    }
    a->status = 200;
    a->body = "{\"ok\": true}";
    // Max-Age=0 makes the browser drop the cookie; name and Path must match those of
    // session_cookie, or the old one would stay.
    a->set_cookie = std::string(COOKIE_NAME) + "; HttpOnly; SameSite=Strict; Path=/; Max-Age=0" +
                    (r->tls ? "; Secure" : "");
}

void http_auth_session(const http_auth_request *r, http_auth_answer *a)
{
    *a = http_auth_answer{};
    char token[SESSION_TOKEN_TEXT];
    session_info s;
    if (!http_auth_cookie_token(r->cookie, token) || !sessions_find(token, &s)) {
        http_auth_refuse(a, 401, "not logged in");
        return;
    }
    session_document(a, &s);
}

int http_auth_operator(const http_auth_request *r, session_info *s, http_auth_answer *a)
{
    *a = http_auth_answer{};
    // Callers record the name after a refusal too, so it must be readable on every return.
    s->user[0] = 0;
    char token[SESSION_TOKEN_TEXT];
    if (!origin_is_ours(r)) {
        http_auth_refuse(a, 403, "this page's own origin only");
        return 0;
    }
    if (!http_auth_cookie_token(r->cookie, token) || !sessions_find(token, s)) {
        s->user[0] = 0;
        http_auth_refuse(a, 401, "not logged in");
        return 0;
    }
    // From here on `s->user` stays set, so a refusal for role or CSRF token is recorded under the
    // user's name.
    if (s->role != USERS_OPERATOR) {
        http_auth_refuse(a, 403, "a viewer may not steer the station");
        return 0;
    }
    // The length test guarantees that sodium_memcmp, which reads a fixed count in constant time,
    // does not run past the header's text.
    if (!r->csrf || strlen(r->csrf) != SESSION_TOKEN_TEXT - 1 ||
        sodium_memcmp(r->csrf, s->csrf, SESSION_TOKEN_TEXT - 1) != 0) {
        http_auth_refuse(a, 403, "missing or wrong X-CSRF-Token");
        return 0;
    }
    return 1;
}
