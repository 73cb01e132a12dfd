// Arbitrary bytes as what a browser sends the station page's logins and
// commands: a login body, a command body and a Cookie field. Each reader
// must end, and what it takes must be within its bounds.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "auth/sessions.h"
#include "page/http_auth.h"
#include "page/http_command.h"

static void check_command(const uint8_t *data, size_t size)
{
    page_command c;
    const char *why = nullptr;
    if (!http_command_parse((const char *)data, size, &c, &why)) {
        if (!why || !why[0])
            abort();
        return;
    }
    if (c.kind <= PC_NONE || c.kind > PC_STOP || memchr(c.name, 0, sizeof c.name) == nullptr)
        abort();
    if (c.kind == PC_TARGET && (c.azimuth_deg < 0 || c.azimuth_deg > 359 || c.elevation_deg < 0 ||
                                c.elevation_deg > 89))
        abort();
}

static void check_login(const uint8_t *data, size_t size)
{
    std::string user, password;
    if (http_auth_login_body((const char *)data, size, &user, &password) &&
        (user.size() > SESSION_KEY_MAX || password.size() > USERS_PASSWORD_MAX ||
         user.find('\0') != std::string::npos || password.find('\0') != std::string::npos))
        abort();
}

// The field as the server hands it over: text up to its first NUL.
static void check_cookie(const uint8_t *data, size_t size)
{
    std::string field((const char *)data, size);
    char token[SESSION_TOKEN_TEXT];
    memset(token, 'x', sizeof token);
    if (http_auth_cookie_token(field.c_str(), token) &&
        (strlen(token) != SESSION_TOKEN_TEXT - 1 || strspn(token, "0123456789abcdef") != SESSION_TOKEN_TEXT - 1))
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check_command(data, size);
    check_login(data, size);
    check_cookie(data, size);
    return 0;
}
