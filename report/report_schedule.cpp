// The web report schedule: each report falls due when its period slot of the
// day changes, is expanded, logged and handed to the web worker, and is watched
// until the request completes or is given up after 30 s. Main thread only.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "config/web_config.h"
#include "report/report.h"
#include "report/web.h"

enum { REPORT_NO_SLOT = 0xFFFFFFFFu };

// One job per report of the list, in its order, as the latest initialisation
// found it. The list is walked beside the jobs, so a list read again or
// emptied since is never read through a stale pointer.
static struct {
    report_job *jobs;
    size_t count;
    // Since program start; a new initialisation keeps them.
    uint64_t sent;    // handed to the worker
    uint64_t failed;  // refused by the worker, failed, or given up
} schedule;

// Query parameters whose values are kept out of the log.
static const char *const report_secret_names[] = {
    "password", "passwd", "pass", "pwd", "pw", "secret", "key", "apikey", "api_key", "token",
};

struct report_writer {
    char *out;
    size_t size, len;
};

static void put(report_writer *w, const char *text, size_t n)
{
    for (size_t i = 0; i < n && w->len + 1 < w->size; i++)
        w->out[w->len++] = text[i];
    w->out[w->len] = '\0';
}

static int ascii_lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

static int name_is_secret(const char *name, size_t n)
{
    for (const char *secret : report_secret_names) {
        if (strlen(secret) != n)
            continue;
        size_t i = 0;
        while (i < n && ascii_lower((unsigned char)name[i]) == secret[i])
            i++;
        if (i == n)
            return 1;
    }
    return 0;
}

// Copies the authority with the password of user:password@ hidden; answers
// where the authority ends.
static const char *put_authority(report_writer *w, const char *url)
{
    const char *start = url;
    const char *scheme = strstr(url, "://");
    if (scheme && scheme < url + strcspn(url, "/?#"))
        start = scheme + 3;
    const char *end = start + strcspn(start, "/?#");
    const char *at = nullptr;
    for (const char *p = start; p < end; p++)
        if (*p == '@')
            at = p;
    const char *colon = at ? (const char *)memchr(start, ':', (size_t)(at - start)) : nullptr;
    if (!colon) {
        put(w, url, (size_t)(end - url));
        return end;
    }
    put(w, url, (size_t)(colon + 1 - url));
    put(w, "***", 3);
    put(w, at, (size_t)(end - at));
    return end;
}

void report_hide_secrets(const char *url, char *out, size_t size)
{
    if (!size)
        return;
    report_writer w = {out, size, 0};
    out[0] = '\0';
    const char *p = put_authority(&w, url);
    while (*p) {
        size_t plain = strcspn(p, "?&");
        put(&w, p, plain + (p[plain] ? 1 : 0));
        p += plain;
        if (!*p++)
            break;
        size_t name = strcspn(p, "=&#");
        if (p[name] != '=' || !name_is_secret(p, name))
            continue;
        put(&w, p, name + 1);
        put(&w, "***", 3);
        p += name + 1;
        p += strcspn(p, "&#");
    }
}

static uint32_t schedule_second_of_day(const struct tm *t)
{
    return (uint32_t)t->tm_hour * 3600u + (uint32_t)t->tm_min * 60u + (uint32_t)t->tm_sec;
}

// The period slot of the report at the given second of the day.
static uint32_t schedule_slot(const web_config_entry *report, uint32_t second_of_day)
{
    uint32_t period = station.tracking.satellite_name[0] ? report->PERIODA_2 : report->PERIODA_1;
    return second_of_day / (period ? period : 1);
}

static void schedule_idle(const web_config_entry *report, report_job *e, uint32_t second_of_day)
{
    uint32_t slot = schedule_slot(report, second_of_day);
    if (slot != e->slot) {
        e->slot = slot;
        e->state = REPORT_DUE;
    }
}

// A report that did not arrive: the first of a run is logged, with why, and
// the run's end when one arrives again, so that a server down for a day gives
// two lines, not one a period.
static void schedule_failed(report_job *e, const char *why)
{
    schedule.failed++;
    if (e->failures++ == 0)
        log_printf("WEB: hlaseni neproslo (%s), dalsi neuspechy se nezapisuji.\n", why);
}

static void schedule_arrived(report_job *e)
{
    if (e->failures)
        log_printf("WEB: hlaseni opet prochazi, neproslo jich %lu.\n", (unsigned long)e->failures);
    e->failures = 0;
}

static void schedule_due(const web_config_entry *report, report_job *e, uint32_t now, const struct tm *t)
{
    char shown[2 * REPORT_URL_SIZE];
    report_expand(report->templ, e->url);
    report_hide_secrets(e->url, shown, sizeof shown);
    log_printf("WEB %02d:%02d:%02d: \"%s\"\n", t->tm_hour, t->tm_min, t->tm_sec, shown);
    e->request = web_submit(e->url);
    if (web_last_result() != WEB_OK) {
        e->request = WEB_INVALID_HANDLE;
        e->state = REPORT_IDLE;
        schedule_failed(e, web_result_name(web_last_result()));
        return;
    }
    schedule.sent++;
    e->sent_at = now;
    e->state = REPORT_WAITING;
}

static void schedule_waiting(report_job *e, uint32_t now)
{
    if (web_is_done(e->request)) {
        // An HTTP error status is an answer, not a failure, as for the worker.
        int result = web_result(e->request);
        if (result != WEB_OK)
            schedule_failed(e, web_result_name(result));
        else
            schedule_arrived(e);
        web_remove(e->request);
    } else if (now - e->sent_at > REPORT_GIVE_UP_MS) {
        // The worker frees the request itself once it completes.
        web_abandon(e->request);
        schedule_failed(e, "bez odpovedi do 30 s");
    } else {
        return;
    }
    e->request = WEB_INVALID_HANDLE;
    e->state = REPORT_IDLE;
}

void report_schedule_tick(uint32_t now)
{
    if (!web_config_list || !schedule.count)
        return;
    struct tm t;
    memset(&t, 0, sizeof t);
    int known = clock_local(&t);
    uint32_t second_of_day = schedule_second_of_day(&t);
    size_t i = 0;
    for (const web_config_entry *report = web_config_list; report && i < schedule.count; report = report->next) {
        report_job *e = &schedule.jobs[i++];
        switch ((report_state)e->state) {
        case REPORT_IDLE:
            if (known)
                schedule_idle(report, e, second_of_day);
            break;
        case REPORT_DUE:
            schedule_due(report, e, now, &t);
            break;
        case REPORT_WAITING:
            schedule_waiting(e, now);
            break;
        default:
            e->state = REPORT_IDLE;
            break;
        }
    }
}

uint32_t report_quiet_ms(uint32_t now)
{
    uint32_t quiet = REPORT_QUIET_MAX_MS;
    if (!web_config_list || !schedule.count)
        return quiet;
    struct tm t;
    memset(&t, 0, sizeof t);
    int known = clock_local(&t);
    size_t i = 0;
    for (const web_config_entry *report = web_config_list; report && i < schedule.count; report = report->next) {
        report_job *e = &schedule.jobs[i++];
        if (e->state == REPORT_WAITING && !web_is_done(e->request)) {
            // Given up on the first tick more than REPORT_GIVE_UP_MS after it went.
            int32_t left = (int32_t)(e->sent_at + REPORT_GIVE_UP_MS + 1u - now);
            if (left > 0 && (uint32_t)left < quiet)
                quiet = (uint32_t)left;
            else if (left <= 0)
                return 0;
        } else if (e->state != REPORT_IDLE || (known && schedule_slot(report, schedule_second_of_day(&t)) != e->slot)) {
            return 0;  // due, done, or a slot to report: the next tick acts
        }
    }
    return quiet;
}

void report_schedule_init(void)
{
    for (size_t i = 0; i < schedule.count; i++)
        if (schedule.jobs[i].state == REPORT_WAITING) {
            web_abandon(schedule.jobs[i].request);
            schedule.failed++;
        }
    size_t n = 0;
    for (const web_config_entry *report = web_config_list; report; report = report->next)
        n++;
    if (n != schedule.count) {
        free(schedule.jobs);
        schedule.jobs = n ? (report_job *)calloc(n, sizeof *schedule.jobs) : nullptr;
        if (n && !schedule.jobs)
            log_printf("WEB: nedostatek paměti, hlášení na WWW neprobíhají.\n");
        schedule.count = schedule.jobs ? n : 0;
    }
    for (size_t i = 0; i < schedule.count; i++) {
        schedule.jobs[i].url[0] = '\0';
        schedule.jobs[i].sent_at = 0;
        schedule.jobs[i].request = WEB_INVALID_HANDLE;
        schedule.jobs[i].slot = REPORT_NO_SLOT;
        schedule.jobs[i].state = REPORT_IDLE;
        schedule.jobs[i].failures = 0;
    }
}

report_job *report_schedule_job(size_t index)
{
    return index < schedule.count ? &schedule.jobs[index] : nullptr;
}

uint64_t report_sent_total(void)
{
    return schedule.sent;
}

uint64_t report_failed_total(void)
{
    return schedule.failed;
}

void report_schedule_reset_counts(void)
{
    schedule.sent = schedule.failed = 0;
}
