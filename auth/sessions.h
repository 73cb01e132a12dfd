// The station page's login sessions and the guard against guessing: a table of
// sessions behind random tokens, each ended by idleness or age on the tick
// count (base/clock.h), and the failures in a row of each user and each
// address, which lock them out for a while that doubles with every further failure.
//
// Threads: every function may run on any thread (the server's connection
// threads); the tables are behind one lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "auth/users.h"

enum {
    SESSIONS_MAX = 1000,                       // beyond, a new login ends the oldest session
    SESSION_IDLE_MS = 30 * 60 * 1000,          // a session ends this long after its last request
    SESSION_LIFE_MS = 12 * 60 * 60 * 1000,     // and this long after its login
    SESSION_TOKEN_TEXT = 65,                   // 256 random bits as hexadecimal, terminated
    SESSION_LOCK_FAILURES = 5,                 // failures in a row that lock a user or an address
    SESSION_LOCK_FIRST_S = 60,                 // the first lock; each failure after it doubles it
    SESSION_LOCK_LONGEST_S = 60 * 60,
    SESSION_FAILURE_RECORDS = 512,             // users and addresses with failures kept at most
    SESSION_FAILURE_AGE_MS = 2 * 60 * 60 * 1000,  // a record without a failure for this long is forgotten
    SESSION_KEY_MAX = 64,                      // a user's name or an address, as the records hold it
};

struct session_info {
    char user[USERS_NAME_MAX + 1];
    int role;  // enum users_role
    char csrf[SESSION_TOKEN_TEXT];
};

// The seconds that `user` or `address` is still locked out (the longer of
// the two), 0 when neither is.
int sessions_locked_s(const char *user, const char *address);
// A failed login of `user` from `address`: counted, and a lock once the
// failures in a row reach SESSION_LOCK_FAILURES; logs an AUTH: line for the
// failure and one for a lock.
void sessions_failed(const char *user, const char *address);
// A login that succeeded: both records cleared.
void sessions_succeeded(const char *user, const char *address);
// Failed logins since start.
uint64_t sessions_failures_total(void);

// A new session of `user` with `role`: its cookie token and its CSRF token into
// `info` and `token`. Ends the oldest session when SESSIONS_MAX are open.
// Answers 0 only when no random numbers can be had.
int sessions_open(const char *user, int role, char token[SESSION_TOKEN_TEXT], session_info *info);
// The session of the cookie `token`, refreshed as used now; 0 when there is
// none or it has ended (then it is forgotten).
int sessions_find(const char *token, session_info *out);
// Ends the session of `token`; nothing when there is none.
void sessions_close(const char *token);
// Sessions open now.
int sessions_count(void);
// Every session and failure record forgotten; for tests.
void sessions_reset(void);
