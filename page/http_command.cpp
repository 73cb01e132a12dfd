// Page commands: read with jansson, queued for the user-interface thread
// behind an eventfd, carried out there through the control dialog's and the
// network rotator's own calls, and recorded.
#include "page/http_command.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <jansson.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/log.h"
#include "base/satellite_name.h"
#include "base/station.h"
#include "base/ui.h"
#include "console/control_dialog.h"
#include "journal/command_file.h"
#include "page/json.h"
#include "tracking/tracking.h"

// One command waiting for the user-interface thread, on its connection's stack.
struct command_wait {
    page_command command;
    const char *who;
    int taken;       // the user-interface thread has it
    int done;
    unsigned status;
    const char *why;  // a 409's reason
};

struct command_recent {
    char time[24], user[USERS_NAME_MAX + 1], address[48], command[16], values[24], result[64];
};

static struct {
    std::mutex lock;
    std::condition_variable done;
    int fd = -1;
    command_wait *waiting[64];
    int count;
    command_recent recent[HTTP_COMMAND_RECENT];
    int recent_count;
    uint64_t serial;
} cmd;

// ---- The body ----

struct command_name {
    const char *name;
    int kind;
};

static const command_name COMMANDS[] = {
    {"automatic", PC_AUTOMATIC}, {"manual", PC_MANUAL}, {"target", PC_TARGET}, {"polarisation", PC_POLARISATION},
    {"reset", PC_RESET},         {"setup", PC_SETUP},   {"park", PC_PARK},     {"stop", PC_STOP},
};

// A whole number from lo to hi in member `key`; 0 when there is none.
static int whole_degrees(json_t *doc, const char *key, int lo, int hi, int *out)
{
    json_t *v = json_object_get(doc, key);
    if (!json_is_integer(v) || json_integer_value(v) < lo || json_integer_value(v) > hi)
        return 0;
    *out = (int)json_integer_value(v);
    return 1;
}

// The values of a command that takes some; 0 with the reason when they are wrong.
static int command_values(json_t *doc, page_command *out, const char **why)
{
    if (out->kind == PC_TARGET) {
        *why = "a target is whole degrees: azimuth 0-359, elevation 0-89";
        return whole_degrees(doc, "azimuth", 0, EDIT_MAX_AZIM, &out->azimuth_deg) &&
               whole_degrees(doc, "elevation", 0, EDIT_MAX_ELEV, &out->elevation_deg);
    }
    if (out->kind == PC_POLARISATION) {
        const char *v = json_string_value(json_object_get(doc, "value"));
        *why = "polarisation is \"RHCP\" or \"LHCP\"";
        if (!v || (strcmp(v, "RHCP") != 0 && strcmp(v, "LHCP") != 0))
            return 0;
        out->rhcp = strcmp(v, "RHCP") == 0;
    }
    return 1;
}

int http_command_parse(const char *body, size_t length, page_command *out, const char **why)
{
    memset(out, 0, sizeof *out);
    json_error_t error;
    json_t *doc = json_loadb(body, length, JSON_REJECT_DUPLICATES, &error);
    const char *name = json_is_object(doc) ? json_string_value(json_object_get(doc, "command")) : nullptr;
    *why = "the body is {\"command\": \"...\", ...}";
    if (name) {
        // Recorded in the log and the command file, taken or not.
        snprintf(out->name, sizeof out->name, "%s", name);
        satellite_name_blank_controls(out->name, sizeof out->name);
        *why = "unknown command";
        for (const command_name &c : COMMANDS)
            if (strcmp(name, c.name) == 0)
                out->kind = c.kind;
    }
    int ok = out->kind != PC_NONE && command_values(doc, out, why);
    json_decref(doc);
    return ok;
}

// ---- On the user-interface thread ----

// The dialog's typed target: the same call as Enter in the A: and E: boxes,
// and the boxes show the value.
static void command_target(int azimuth_deg, int elevation_deg)
{
    char text[16];
    for (int id : {CD_EDIT_AZIM, CD_EDIT_ELEV}) {
        snprintf(text, sizeof text, "%d", id == CD_EDIT_AZIM ? azimuth_deg : elevation_deg);
        control_dialog_take_edit(id, text, nullptr, 0);
        ui.set_text(id, text);
    }
}

static const char HEADLESS_AUTOMATIC_ONLY[] = "the headless console runs in automatic operation only";

static unsigned steer_status(int result, const char **why)
{
    if (result == TRACKING_STEER_OK)
        return 200;
    *why = result == TRACKING_STEER_MANUAL ? "park and stop need automatic operation"
                                           : "the antenna's position is not known yet";
    return 409;
}

unsigned http_command_apply(const page_command *c, const char *who, const char **why)
{
    if ((c->kind == PC_MANUAL || c->kind == PC_TARGET) && settings.headless) {
        *why = HEADLESS_AUTOMATIC_ONLY;
        return 409;
    }
    switch (c->kind) {
    case PC_AUTOMATIC:
    case PC_MANUAL:
        control_dialog_command(c->kind == PC_AUTOMATIC ? CD_AUTOMATIC : CD_MANUAL);
        ui.post_refresh();  // the dialog's buttons show the new operation
        return 200;
    case PC_TARGET:
        if (station.operation.automatic) {
            *why = "a target needs manual operation";
            return 409;
        }
        command_target(c->azimuth_deg, c->elevation_deg);
        return 200;
    case PC_POLARISATION:
        control_dialog_command(c->rhcp ? CD_RHCP : CD_LHCP);
        return 200;
    case PC_RESET:
    case PC_SETUP:
        control_dialog_answer(c->kind == PC_RESET ? CD_RESET : CD_SETUP, 1);  // the page asked first
        return 200;
    case PC_PARK:
        return steer_status(tracking_steer_park(), why);
    case PC_STOP:
        return steer_status(tracking_steer_stop(who), why);
    default:
        return 400;
    }
}

int http_command_open(void)
{
    std::lock_guard<std::mutex> hold(cmd.lock);
    if (cmd.fd < 0)
        cmd.fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return cmd.fd;
}

int http_command_fd(void)
{
    std::lock_guard<std::mutex> hold(cmd.lock);
    return cmd.fd;
}

void http_command_close(void)
{
    std::lock_guard<std::mutex> hold(cmd.lock);
    if (cmd.fd >= 0)
        close(cmd.fd);
    cmd.fd = -1;
}

void http_command_drain(void)
{
    uint64_t count;
    std::unique_lock<std::mutex> hold(cmd.lock);
    if (cmd.fd >= 0 && read(cmd.fd, &count, sizeof count) < 0)
        count = 0;  // nothing to read: the queue tells
    while (cmd.count > 0) {
        command_wait *w = cmd.waiting[0];
        memmove(cmd.waiting, cmd.waiting + 1, (size_t)(cmd.count - 1) * sizeof cmd.waiting[0]);
        cmd.count--;
        w->taken = 1;
        hold.unlock();
        const char *why = nullptr;
        unsigned status = http_command_apply(&w->command, w->who, &why);
        hold.lock();
        w->why = why;
        w->status = status;
        w->done = 1;
    }
    hold.unlock();
    cmd.done.notify_all();
}

// Hands the command to the user-interface thread and waits for its status;
// 503 when there is no such thread or it did not take the command in time;
// the reason of a refusal in *why.
static unsigned command_run(const page_command *c, const char *who, const char **why)
{
    command_wait w = {*c, who, 0, 0, 0, nullptr};
    *why = "the console did not take the command";
    std::unique_lock<std::mutex> hold(cmd.lock);
    if (cmd.fd < 0 || cmd.count >= (int)(sizeof cmd.waiting / sizeof cmd.waiting[0]))
        return 503;
    cmd.waiting[cmd.count++] = &w;
    uint64_t one = 1;
    if (write(cmd.fd, &one, sizeof one) < 0) {
        // the counter is full only when the thread is long gone; the wait below ends it
    }
    cmd.done.wait_for(hold, std::chrono::milliseconds(HTTP_COMMAND_WAIT_MS), [&w] { return w.taken != 0; });
    if (!w.taken) {
        for (int i = 0; i < cmd.count; i++)
            if (cmd.waiting[i] == &w) {
                memmove(cmd.waiting + i, cmd.waiting + i + 1, (size_t)(cmd.count - i - 1) * sizeof cmd.waiting[0]);
                cmd.count--;
                break;
            }
        return 503;
    }
    cmd.done.wait(hold, [&w] { return w.done != 0; });
    if (w.why)
        *why = w.why;
    return w.status;
}

// ---- The record ----

static void command_values_text(const page_command *c, char *out, size_t size)
{
    if (c->kind == PC_TARGET)
        snprintf(out, size, "%d %d", c->azimuth_deg, c->elevation_deg);
    else if (c->kind == PC_POLARISATION)
        snprintf(out, size, "%s", c->rhcp ? "RHCP" : "LHCP");
    else
        out[0] = 0;
}

static void command_remember(const command_recent *e)
{
    std::lock_guard<std::mutex> hold(cmd.lock);
    memmove(cmd.recent + 1, cmd.recent, (HTTP_COMMAND_RECENT - 1) * sizeof cmd.recent[0]);
    cmd.recent[0] = *e;
    if (cmd.recent_count < HTTP_COMMAND_RECENT)
        cmd.recent_count++;
    cmd.serial++;
}

// The log line, the file's line and the page's list, for a command taken or refused.
static void command_record(const http_auth_request *r, const session_info *s, const page_command *c,
                           const char *result)
{
    command_recent e;
    time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    strftime(e.time, sizeof e.time, "%Y-%m-%dT%H:%M:%SZ", &t);
    snprintf(e.user, sizeof e.user, "%s", s->user);
    snprintf(e.address, sizeof e.address, "%s", r->address);
    snprintf(e.command, sizeof e.command, "%s", c->name);
    command_values_text(c, e.values, sizeof e.values);
    snprintf(e.result, sizeof e.result, "%s", result);
    if (!e.command[0])
        snprintf(e.command, sizeof e.command, "-");  // none could be read
    log_printf("CMD: uzivatel %s z %s: %s %s: %s\n", e.user[0] ? e.user : "-", e.address, e.command, e.values,
               e.result);
    command_entry entry = {now, e.user, e.address, e.command, e.values, e.result};
    if (!commandfile_append(&entry))
        log_printf("CMD: zaznam prikazu nelze zapsat (%s).\n", errno ? strerror(errno) : "cesta");
    command_remember(&e);
}

// A refusal answered and recorded as "<status> <what>".
static void command_refuse(const http_auth_request *r, const session_info *s, const page_command *c,
                           http_auth_answer *a, unsigned status, const char *why)
{
    char result[64];
    snprintf(result, sizeof result, "%u %s", status, why);
    http_auth_refuse(a, status, why);
    command_record(r, s, c, result);
}

void http_command_post(const http_auth_request *r, http_auth_answer *a)
{
    session_info s;
    page_command c;
    const char *why = nullptr;
    // What a body cut short says is no command: it is recorded as unknown.
    int parsed = !r->body_over_max && http_command_parse(r->body, r->body_length, &c, &why);
    if (r->body_over_max)
        c = page_command{};
    char refused[64];
    if (!http_auth_operator(r, &s, a)) {
        snprintf(refused, sizeof refused, "%u refused", a->status);
        command_record(r, &s, &c, refused);
        return;
    }
    if (r->body_over_max)
        return command_refuse(r, &s, &c, a, 400, "body too large (over 4 KiB)");
    if (!parsed) {
        http_auth_refuse(a, 400, why);  // the reason may quote JSON: the record says less
        command_record(r, &s, &c, "400 bad command");
        return;
    }
    char who[USERS_NAME_MAX + 48];
    snprintf(who, sizeof who, "%s@%s", s.user, r->address);
    unsigned status = command_run(&c, who, &why);
    if (status != 200)
        return command_refuse(r, &s, &c, a, status, why);
    command_record(r, &s, &c, "ok");
    a->status = 200;
    a->body = "{\"ok\": true}";
}

uint64_t http_command_recent(std::string *out)
{
    json_buf b;
    json_init(&b);
    std::lock_guard<std::mutex> hold(cmd.lock);
    json_array(&b);
    for (int i = 0; i < cmd.recent_count; i++) {
        const command_recent &e = cmd.recent[i];
        json_object(&b);
        json_member_text(&b, "time", e.time);
        json_member_text(&b, "user", e.user);
        json_member_text(&b, "address", e.address);
        json_member_text(&b, "command", e.command);
        json_member_text(&b, "values", e.values);
        json_member_text(&b, "result", e.result);
        json_end(&b);
    }
    json_end(&b);
    *out = b.failed ? std::string("[]") : std::string(b.data, b.length);
    json_free(&b);
    return cmd.serial;
}

void http_command_reset(void)
{
    std::lock_guard<std::mutex> hold(cmd.lock);
    cmd.count = 0;
    cmd.recent_count = 0;
    cmd.serial = 0;
}
