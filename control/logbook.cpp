// The rotator's logbook and its state file. The file is text, one line per
// axis and per day, closed by a check line (the FNV-1a hash of everything
// before it), so that a file cut short or altered is told from a whole one:
//
//   zendro rotator logbook 1
//   axis az starts 120 reversals 14 run_s 351.500 travel_deg 2210.4 interval_starts 120
//   axis el starts ...
//   day 2027-01-04 35 12
//   check 9c0f5e1d2a3b4c5d
//
// It is written once a minute when its text changed, and at shutdown, so a
// crash loses at most a minute's counts; a standing rotator costs no writes.
#include "control/logbook.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/hash.h"
#include "base/log.h"
#include "base/station.h"
#include "control/motor_count.h"

const char LOGBOOK_FILE[] = "rotator_logbook.txt";

static const char LOGBOOK_HEAD[] = "zendro rotator logbook 1\n";
static const char *const LOGBOOK_AXIS_NAMES[LOGBOOK_AXES] = {"az", "el"};
enum { LOGBOOK_PATH_SIZE = JOURNAL_FOLDER_SIZE + 64, LOGBOOK_FILE_MAX = 8192 };

static struct {
    logbook_totals totals;
    motor_last last;
    int keeping;
    int32_t today;
    int32_t due_logged_day[LOGBOOK_AXES];  // the day a due service was logged last
    int save_failing;
    int saved;            // the file holds the text of saved_hash
    uint64_t saved_hash;  // hash_text of the text written last
} lb;

void logbook_reset(void)
{
    memset(&lb, 0, sizeof lb);
    for (int i = 0; i < LOGBOOK_DAYS; i++)
        lb.totals.days[i].day = -1;
    lb.due_logged_day[0] = lb.due_logged_day[1] = -1;
}

const logbook_totals *logbook_now(void)
{
    return &lb.totals;
}

int32_t logbook_day_of(int year, int month, int mday)
{
    // Days from civil: the year starts in March, so the leap day ends it.
    int y = year - (month <= 2);
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + mday - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The date of a day number, as "YYYY-MM-DD".
void logbook_date_text(int32_t day, char out[16])
{
    int z = day + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    int doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    int d = doy - (153 * mp + 2) / 5 + 1, m = mp + (mp < 10 ? 3 : -9), y = yoe + era * 400 + (m <= 2);
    snprintf(out, 16, "%04d-%02d-%02d", y % 10000, m % 100, d % 100);
}

void logbook_recent_days(logbook_day out[LOGBOOK_DAYS])
{
    const logbook_totals *t = &lb.totals;
    for (int i = 0; i < LOGBOOK_DAYS; i++) {
        out[i].day = lb.today - (LOGBOOK_DAYS - 1) + i;
        out[i].starts[0] = out[i].starts[1] = 0;
        for (int d = 0; d < t->days_held; d++)
            if (t->days[d].day == out[i].day)
                out[i] = t->days[d];
    }
}

// The slot of `day`, the oldest days dropped to make room for it.
static logbook_day *logbook_day_slot(int32_t day)
{
    logbook_totals *t = &lb.totals;
    if (t->days_held && t->days[t->days_held - 1].day == day)
        return &t->days[t->days_held - 1];
    if (t->days_held && t->days[t->days_held - 1].day > day)
        return &t->days[t->days_held - 1];  // a clock stepped back: counted into the newest day
    if (t->days_held == LOGBOOK_DAYS) {
        memmove(&t->days[0], &t->days[1], (LOGBOOK_DAYS - 1) * sizeof t->days[0]);
        t->days_held--;
    }
    logbook_day *slot = &t->days[t->days_held++];
    slot->day = day;
    slot->starts[0] = slot->starts[1] = 0;
    return slot;
}

void logbook_status(uint32_t now)
{
    motor_block block;
    motor_motion m;
    motorcount_block_now(&block, now);
    if (!motorcount_step(&lb.last, &block, &m))
        return;
    logbook_day *day = m.starts[0] || m.starts[1] ? logbook_day_slot(lb.today) : nullptr;
    for (int i = 0; i < LOGBOOK_AXES; i++) {
        logbook_axis *a = &lb.totals.axis[i];
        a->starts += m.starts[i];
        a->interval_starts += m.starts[i];
        a->reversals += m.reversals[i];
        a->run_s += m.run_s[i];
        a->travel_deg += m.travel_tenths[i] / 10.0;
        if (day)
            day->starts[i] += m.starts[i];
    }
}

int logbook_maintenance_due(int axis)
{
    return settings.service_starts > 0 && axis >= 0 && axis < LOGBOOK_AXES &&
           lb.totals.axis[axis].interval_starts > (uint64_t)settings.service_starts;
}

// ---- The file's text ----

static void logbook_path(const char *folder, const char *suffix, char *out, size_t size)
{
    snprintf(out, size, "%s/%s%s", folder && folder[0] ? folder : ".", LOGBOOK_FILE, suffix);
}

static std::string logbook_text(const logbook_totals *t)
{
    std::string text = LOGBOOK_HEAD;
    char line[256];
    for (int i = 0; i < LOGBOOK_AXES; i++) {
        const logbook_axis *a = &t->axis[i];
        snprintf(line, sizeof line,
                 "axis %s starts %" PRIu64 " reversals %" PRIu64 " run_s %.3f travel_deg %.1f interval_starts %" PRIu64
                 "\n",
                 LOGBOOK_AXIS_NAMES[i], a->starts, a->reversals, a->run_s, a->travel_deg, a->interval_starts);
        text += line;
    }
    for (int d = 0; d < t->days_held; d++) {
        char date[16];
        logbook_date_text(t->days[d].day, date);
        snprintf(line, sizeof line, "day %s %u %u\n", date, (unsigned)t->days[d].starts[0],
                 (unsigned)t->days[d].starts[1]);
        text += line;
    }
    snprintf(line, sizeof line, "check %016" PRIx64 "\n", hash_text(HASH_START, text.c_str()));
    return text + line;
}

// One line of the body into `t`; 0 when it is not one the writer writes.
static int logbook_parse_line(const char *line, int axis_line, logbook_totals *t)
{
    char name[8], end;
    logbook_axis a;
    double run, travel;
    if (axis_line < LOGBOOK_AXES) {
        if (sscanf(line,
                   "axis %7s starts %" SCNu64 " reversals %" SCNu64 " run_s %lf travel_deg %lf interval_starts %" SCNu64
                   "%c",
                   name, &a.starts, &a.reversals, &run, &travel, &a.interval_starts, &end) != 7 ||
            end != '\n' || strcmp(name, LOGBOOK_AXIS_NAMES[axis_line]) != 0 || !(run >= 0) || !(travel >= 0))
            return 0;
        a.run_s = run;
        a.travel_deg = travel;
        t->axis[axis_line] = a;
        return 1;
    }
    int y, m, d;
    unsigned az, el;
    if (t->days_held == LOGBOOK_DAYS ||
        sscanf(line, "day %4d-%2d-%2d %u %u%c", &y, &m, &d, &az, &el, &end) != 6 || end != '\n' || m < 1 || m > 12 ||
        d < 1 || d > 31)
        return 0;
    logbook_day *slot = &t->days[t->days_held++];
    slot->day = logbook_day_of(y, m, d);
    slot->starts[0] = az;
    slot->starts[1] = el;
    return t->days_held == 1 || slot->day > t->days[t->days_held - 2].day;
}

// The whole text as a logbook; 0 when anything in it is not as written.
static int logbook_parse(const std::string &text, logbook_totals *t)
{
    size_t check = text.rfind("check ");
    if (text.compare(0, sizeof LOGBOOK_HEAD - 1, LOGBOOK_HEAD) != 0 || check == std::string::npos ||
        (check && text[check - 1] != '\n'))
        return 0;
    char expected[32];
    snprintf(expected, sizeof expected, "check %016" PRIx64 "\n", hash_text(HASH_START, text.substr(0, check).c_str()));
    if (text.compare(check, std::string::npos, expected) != 0)
        return 0;
    memset(t, 0, sizeof *t);
    int lines = 0;
    for (size_t at = sizeof LOGBOOK_HEAD - 1; at < check; lines++) {
        size_t eol = text.find('\n', at);
        if (!logbook_parse_line(text.substr(at, eol + 1 - at).c_str(), lines, t))
            return 0;
        at = eol + 1;
    }
    for (int i = t->days_held; i < LOGBOOK_DAYS; i++)
        t->days[i].day = -1;
    return lines >= LOGBOOK_AXES;
}

// ---- Loading and saving ----

// The file's bytes, at most LOGBOOK_FILE_MAX; -1 when it does not exist, 0
// when it cannot be read, 1 when read.
static int logbook_read(const char *path, std::string *text)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? -1 : 0;
    char buf[LOGBOOK_FILE_MAX + 1];
    size_t n = 0;
    ssize_t got;
    while (n < sizeof buf && (got = read(fd, buf + n, sizeof buf - n)) > 0)
        n += (size_t)got;
    close(fd);
    text->assign(buf, n);
    return n <= LOGBOOK_FILE_MAX;
}

// A file that is no logbook is kept aside, once, and the counts start from zero.
static void logbook_set_aside(const char *path)
{
    char aside[LOGBOOK_PATH_SIZE];
    logbook_path(settings.journal_folder, ".damaged", aside, sizeof aside);
    if (rename(path, aside) == 0)
        log_printf("ROT: kniha rotatoru \"%s\" je poskozena, odlozena jako \"%s\"; pocita se od nuly.\n", path, aside);
    else
        log_printf("ROT: kniha rotatoru \"%s\" je poskozena a nelze ji odlozit (%s); pocita se od nuly.\n", path,
                   strerror(errno));
}

void logbook_start(int32_t local_day)
{
    char path[LOGBOOK_PATH_SIZE];
    logbook_path(settings.journal_folder, "", path, sizeof path);
    std::string text;
    int read = logbook_read(path, &text);
    logbook_totals loaded;
    if (read > 0 && logbook_parse(text, &loaded))
        lb.totals = loaded;
    else if (read >= 0)
        logbook_set_aside(path);
    lb.today = local_day;
    lb.keeping = 1;
    logbook_minute(local_day);
}

static int logbook_write_all(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        done += (size_t)n;
    }
    return 1;
}

// The new file, written and flushed; a new file of a run that died is replaced.
static int logbook_write_new(const char *path, const std::string &text)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST && unlink(path) == 0)
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    int ok = logbook_write_all(fd, text) && fsync(fd) == 0;
    int e = errno;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(path);
        errno = e;
    }
    return ok;
}

static int logbook_sync_folder(const char *folder)
{
    int fd = open(folder && folder[0] ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

static int logbook_write(const std::string &text, uint64_t hash)
{
    char path[LOGBOOK_PATH_SIZE], fresh[LOGBOOK_PATH_SIZE];
    logbook_path(settings.journal_folder, "", path, sizeof path);
    logbook_path(settings.journal_folder, ".new", fresh, sizeof fresh);
    int ok = logbook_write_new(fresh, text) && rename(fresh, path) == 0 &&
             logbook_sync_folder(settings.journal_folder);
    if (!ok && !lb.save_failing)
        log_printf("ROT: knihu rotatoru nelze zapsat do \"%s\" (%s), zkusi se za minutu.\n", path, strerror(errno));
    else if (ok && lb.save_failing)
        log_printf("ROT: kniha rotatoru opet zapsana.\n");
    lb.save_failing = !ok;
    lb.saved = ok;
    lb.saved_hash = hash;
    return ok;
}

int logbook_save(void)
{
    std::string text = logbook_text(&lb.totals);
    return logbook_write(text, hash_text(HASH_START, text.c_str()));
}

// The minute's write, skipped while the text is the one the file holds: the
// write flushes the file and the folder to the disk on the control thread.
static void logbook_save_changed(void)
{
    std::string text = logbook_text(&lb.totals);
    uint64_t hash = hash_text(HASH_START, text.c_str());
    if (!lb.saved || hash != lb.saved_hash)
        logbook_write(text, hash);
}

// ---- Service intervals ----

static void logbook_reset_path(const char *folder, int axis, char *out, size_t size)
{
    char suffix[16];
    snprintf(suffix, sizeof suffix, ".reset-%s", LOGBOOK_AXIS_NAMES[axis]);
    logbook_path(folder, suffix, out, size);
}

int logbook_request_reset(const char *folder, const char *axis_name)
{
    for (int i = 0; i < LOGBOOK_AXES; i++) {
        if (strcmp(axis_name, LOGBOOK_AXIS_NAMES[i]) != 0)
            continue;
        char path[LOGBOOK_PATH_SIZE];
        logbook_reset_path(folder, i, path, sizeof path);
        int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return 0;
        close(fd);
        return 1;
    }
    return 0;
}

// A request file taken away is a request taken: a new interval of that axis.
static void logbook_take_resets(void)
{
    for (int i = 0; i < LOGBOOK_AXES; i++) {
        char path[LOGBOOK_PATH_SIZE];
        logbook_reset_path(settings.journal_folder, i, path, sizeof path);
        if (unlink(path) != 0)
            continue;
        log_printf("ROT: osa %s: novy servisni interval (za zivot %" PRIu64 " rozjezdu).\n", LOGBOOK_AXIS_NAMES[i],
                   lb.totals.axis[i].starts);
        lb.totals.axis[i].interval_starts = 0;
        lb.due_logged_day[i] = -1;
    }
}

void logbook_minute(int32_t local_day)
{
    lb.today = local_day;
    if (!lb.keeping)
        return;
    logbook_take_resets();
    for (int i = 0; i < LOGBOOK_AXES; i++) {
        if (!logbook_maintenance_due(i) || lb.due_logged_day[i] == local_day)
            continue;
        lb.due_logged_day[i] = local_day;
        log_printf("ROT: osa %s: %" PRIu64 " rozjezdu od udrzby, vic nez /M%d; udrzba je na rade "
                   "(zendro --reset-logbook %s).\n",
                   LOGBOOK_AXIS_NAMES[i], lb.totals.axis[i].interval_starts, settings.service_starts,
                   LOGBOOK_AXIS_NAMES[i]);
    }
    logbook_save_changed();
}

void logbook_finish(void)
{
    if (lb.keeping)
        logbook_save();
}
