// Sessions and lockouts in two fixed tables under one lock; tokens are
// compared in constant time, so that a token cannot be found byte by byte.
#include "auth/sessions.h"

#include <stdio.h>
#include <string.h>

#include <sodium.h>

#include <mutex>

#include "base/clock.h"
#include "base/log.h"

// Keeps login sessions and counts of failed logins in fixed tables whose times are clock_tick()
// milliseconds. Each public function takes the one lock and reads the clock once; the static
// helpers expect the lock to be held already and must not take it, since std::mutex is not
// recursive. Failures go through failure_of, which finds or makes a record, and failure_count,
// which sets its lock. Sessions are made by sessions_open and found again by token through
// session_of, with session_alive deciding whether one still counts. Nothing runs in the
// background: expired entries are noticed when a later call meets them.
struct session_slot {
    int used;
    char token[SESSION_TOKEN_TEXT];
    session_info info;
    uint32_t opened_ms, used_ms;
};

// A record means something only while `used` is set; clearing that flag is enough to forget it,
// because failure_of zeroes a place before reusing it.
struct failure_record {
    int used;
    char kind;  // 'u' a user, 'a' an address
    char key[SESSION_KEY_MAX + 1];
    int in_row;            // failures since the last success
    uint32_t last_ms;      // of the last failure
    uint32_t lock_ms;      // length of the lock in force from last_ms; 0: none
};

static struct {
    std::mutex lock;
    session_slot sessions[SESSIONS_MAX];
    failure_record failures[SESSION_FAILURE_RECORDS];
    uint64_t failures_total;
} ss;

void sessions_reset(void)
{
    std::lock_guard<std::mutex> hold(ss.lock);
    // The tables are cleared one by one because the mutex, held here, sits in the same struct and
    // must not be overwritten.
    memset(ss.sessions, 0, sizeof ss.sessions);
    memset(ss.failures, 0, sizeof ss.failures);
    ss.failures_total = 0;
}

// ---- Failures and locks ----

static uint32_t lock_left_ms(const failure_record *r, uint32_t now)
{
    // Unsigned subtraction stays right when the tick count wraps. With a 60000 ms lock and 45000
    // ms gone by, 15000 is left.
    uint32_t since = now - r->last_ms;
    return r->lock_ms > since ? r->lock_ms - since : 0;
}

// The record of `key`; with `create`, a new one in a free place, in an aged
// one or in place of the oldest that is not locked (the oldest of all when
// every one is).
static failure_record *failure_of(char kind, const char *key, int create, uint32_t now)
{
    failure_record *free_place = nullptr, *oldest = nullptr, *oldest_unlocked = nullptr;
    for (failure_record &r : ss.failures) {
        // Ageing comes before the key test, so a returning user whose record has aged out starts
        // again from zero failures.
        if (r.used && now - r.last_ms > SESSION_FAILURE_AGE_MS && !lock_left_ms(&r, now))
            r.used = 0;
        if (r.used && r.kind == kind && strncmp(r.key, key, SESSION_KEY_MAX) == 0)
            return &r;
        if (!r.used) {
            // The search goes on past a free place, since the key may still be held further along
            // and must not get a second record.
            free_place = free_place ? free_place : &r;
            continue;
        }
        if (!oldest || now - r.last_ms > now - oldest->last_ms)
            oldest = &r;
        if (!lock_left_ms(&r, now) && (!oldest_unlocked || now - r.last_ms > now - oldest_unlocked->last_ms))
            oldest_unlocked = &r;
    }
    if (!create)
        return nullptr;
    // Locked records are replaced last, so that a flood of new names or addresses does not readily
    // push out a lock in force.
    failure_record *r = free_place ? free_place : oldest_unlocked ? oldest_unlocked : oldest;
    memset(r, 0, sizeof *r);
    r->used = 1;
    r->kind = kind;
    snprintf(r->key, sizeof r->key, "%s", key);
    return r;
}

int sessions_locked_s(const char *user, const char *address)
{
    std::lock_guard<std::mutex> hold(ss.lock);
    uint32_t now = clock_tick(), left = 0;
    for (failure_record *r : {failure_of('u', user, 0, now), failure_of('a', address, 0, now)})
        if (r && lock_left_ms(r, now) > left)
            left = lock_left_ms(r, now);
    // Rounds up, so a lock with 1 ms left still answers 1 and 0 means no lock.
    return (int)((left + 999) / 1000);
}

static void failure_count(failure_record *r, uint32_t now)
{
    r->in_row++;
    r->last_ms = now;
    if (r->in_row < SESSION_LOCK_FAILURES)
        return;
    // The count is not reset when a lock runs out, so the next failure locks for longer: the 5th
    // gives 60 s, the 6th 120 s, and the 11th would give 3840 s, cut to 3600 s.
    int doublings = r->in_row - SESSION_LOCK_FAILURES;
    uint32_t s = SESSION_LOCK_FIRST_S;
    while (doublings-- > 0 && s < SESSION_LOCK_LONGEST_S)
        s *= 2;
    if (s > SESSION_LOCK_LONGEST_S)
        s = SESSION_LOCK_LONGEST_S;
    r->lock_ms = s * 1000u;
    log_printf("AUTH: %s %s zablokovan na %u s po %d chybnych prihlasenich.\n",
               r->kind == 'u' ? "uzivatel" : "adresa", r->key, (unsigned)s, r->in_row);
}

void sessions_failed(const char *user, const char *address)
{
    std::lock_guard<std::mutex> hold(ss.lock);
    uint32_t now = clock_tick();
    ss.failures_total++;
    log_printf("AUTH: chybne prihlaseni uzivatele %s z %s.\n", user, address);
    failure_count(failure_of('u', user, 1, now), now);
    failure_count(failure_of('a', address, 1, now), now);
}

void sessions_succeeded(const char *user, const char *address)
{
    std::lock_guard<std::mutex> hold(ss.lock);
    uint32_t now = clock_tick();
    for (failure_record *r : {failure_of('u', user, 0, now), failure_of('a', address, 0, now)})
        if (r)
            r->used = 0;
}

uint64_t sessions_failures_total(void)
{
    std::lock_guard<std::mutex> hold(ss.lock);
    return ss.failures_total;
}

// ---- Sessions ----

static void random_text(char out[SESSION_TOKEN_TEXT])
{
    // 32 random bytes become 64 hexadecimal digits and the terminator.
    unsigned char bits[(SESSION_TOKEN_TEXT - 1) / 2];
    randombytes_buf(bits, sizeof bits);
    sodium_bin2hex(out, SESSION_TOKEN_TEXT, bits, sizeof bits);
    sodium_memzero(bits, sizeof bits);
}

static int session_alive(const session_slot *s, uint32_t now)
{
    // Both limits must hold: requests renew used_ms, but opened_ms stays fixed, so even a busy
    // session ends.
    return s->used && now - s->used_ms < SESSION_IDLE_MS && now - s->opened_ms < SESSION_LIFE_MS;
}

int sessions_open(const char *user, int role, char token[SESSION_TOKEN_TEXT], session_info *info)
{
    if (sodium_init() < 0)
        return 0;
    std::lock_guard<std::mutex> hold(ss.lock);
    uint32_t now = clock_tick();
    session_slot *slot = nullptr;
    for (session_slot &s : ss.sessions) {
        // The first ended or empty slot is taken; only when all are alive does the scan finish
        // with the one opened longest ago.
        if (!session_alive(&s, now)) {
            slot = &s;
            break;
        }
        if (!slot || now - s.opened_ms > now - slot->opened_ms)
            slot = &s;
    }
    memset(slot, 0, sizeof *slot);
    slot->used = 1;
    random_text(slot->token);
    random_text(slot->info.csrf);
    snprintf(slot->info.user, sizeof slot->info.user, "%s", user);
    slot->info.role = role;
    slot->opened_ms = slot->used_ms = now;
    memcpy(token, slot->token, SESSION_TOKEN_TEXT);
    *info = slot->info;
    return 1;
}

// The slot of `token`, alive or not; null when none holds it.
static session_slot *session_of(const char *token)
{
    // The comparison below reads a fixed 64 characters, so a shorter text must be turned away
    // first.
    if (strlen(token) != SESSION_TOKEN_TEXT - 1)
        return nullptr;
    for (session_slot &s : ss.sessions)
        if (s.used && sodium_memcmp(s.token, token, SESSION_TOKEN_TEXT - 1) == 0)
            return &s;
    return nullptr;
}

int sessions_find(const char *token, session_info *out)
{
    std::lock_guard<std::mutex> hold(ss.lock);
    uint32_t now = clock_tick();
    session_slot *s = session_of(token);
    if (!s)
        return 0;
    if (!session_alive(s, now)) {
        memset(s, 0, sizeof *s);
        return 0;
    }
    s->used_ms = now;
    *out = s->info;
    return 1;
}

void sessions_close(const char *token)
{
    std::lock_guard<std::mutex> hold(ss.lock);
    session_slot *s = session_of(token);
    if (s)
        memset(s, 0, sizeof *s);
}

int sessions_count(void)
{
    std::lock_guard<std::mutex> hold(ss.lock);
    uint32_t now = clock_tick();
    int n = 0;
    // Counts by session_alive, as expired sessions can still occupy slots.
    for (const session_slot &s : ss.sessions)
        n += session_alive(&s, now);
    return n;
}
