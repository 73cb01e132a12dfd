// Zendro.log: a first-in first-out queue of formatted messages under one lock,
// emptied into the file by log_flush.
//
// Threads: any thread may call log_printf; the lock guards only the queue's
// links. log_flush runs on the user-interface thread and holds the lock only
// while it unlinks one entry, so a producer never waits for the disk. The file
// is opened, appended to and closed once per message, so a log deleted or
// moved away (by logrotate, which then sends SIGHUP) while the program runs is
// created again by the next message.
//
// The file keeps the station's format: Windows-1250 text with CR LF line ends,
// so each "\n" of a message reaches the file as "\r\n".
#include "base/log.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "base/wake.h"

struct log_entry {
    char *text;
    log_entry *next;
};

static struct {
    std::mutex lock;
    log_entry *head;
    log_entry *tail;
    char path[1024] = "Zendro.log";
    unsigned long lost;  // messages not written since the last one that was
    unsigned long lost_total;  // since log_init; written by log_flush only
} lg;

// The ring of the last lines: slot `newest` holds the line being written,
// the `count` slots before it the latest complete lines.
enum { RECENT_SLOTS = LOG_RECENT_LINES + 1 };
static struct {
    std::mutex lock;
    char lines[RECENT_SLOTS][LOG_LINE_SIZE];
    int newest;
    int count;
    size_t length;  // of the line being written
} recent;

void log_init(void)
{
    log_entry *queued;
    {
        std::lock_guard<std::mutex> hold(lg.lock);
        queued = lg.head;
        lg.head = nullptr;
        lg.tail = nullptr;
        lg.lost = 0;
        lg.lost_total = 0;
    }
    // What was queued and not written is dropped (only tests queue before it).
    while (queued) {
        log_entry *next = queued->next;
        free(queued->text);
        free(queued);
        queued = next;
    }
    std::lock_guard<std::mutex> hold(recent.lock);
    recent.newest = recent.count = 0;
    recent.length = 0;
    recent.lines[0][0] = '\0';
}

// Appends one message to the ring, line by line; a line that outgrows its
// slot is cut there.
static void log_remember(const char *text)
{
    std::lock_guard<std::mutex> hold(recent.lock);
    for (const char *p = text; *p; p++) {
        if (*p == '\n') {
            recent.newest = (recent.newest + 1) % RECENT_SLOTS;
            if (recent.count < LOG_RECENT_LINES)
                recent.count++;
            recent.length = 0;
            recent.lines[recent.newest][0] = '\0';
        } else if (recent.length < LOG_MESSAGE_MAX) {
            recent.lines[recent.newest][recent.length++] = *p;
            recent.lines[recent.newest][recent.length] = '\0';
        }
    }
}

int log_recent(char lines[LOG_RECENT_LINES][LOG_LINE_SIZE])
{
    std::lock_guard<std::mutex> hold(recent.lock);
    int partial = recent.length > 0;
    int complete = recent.count;
    if (complete + partial > LOG_RECENT_LINES)
        complete = LOG_RECENT_LINES - partial;
    int first = (recent.newest - complete + RECENT_SLOTS) % RECENT_SLOTS;
    int n = complete + partial;
    for (int i = 0; i < n; i++)
        memcpy(lines[i], recent.lines[(first + i) % RECENT_SLOTS], LOG_LINE_SIZE);
    return n;
}

void log_set_path(const char *path)
{
    snprintf(lg.path, sizeof lg.path, "%s", path);
}

void log_truncate(void)
{
    FILE *f = fopen(lg.path, "wb");
    if (f)
        fclose(f);
}

// A message that does not fit the 500-byte buffer is cut at 499 bytes; when the
// cut removed the message's own line end, "\n" replaces its last byte so that
// the next message still starts on a line of its own.
static void log_cut(char *buf, int wanted)
{
    if (wanted <= LOG_MESSAGE_MAX)
        return;
    buf[LOG_MESSAGE_MAX - 1] = '\n';
    buf[LOG_MESSAGE_MAX] = '\0';
}

void log_printf(const char *format, ...)
{
    char buf[LOG_MESSAGE_MAX + 1];
    va_list ap;
    va_start(ap, format);
    int wanted = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (wanted < 0)
        return;
    size_t len = strlen(buf);
    if (wanted > LOG_MESSAGE_MAX && len > 0 && format[strlen(format) - 1] == '\n')
        log_cut(buf, wanted);

    log_entry *e = (log_entry *)malloc(sizeof *e);
    char *text = (char *)malloc(strlen(buf) + 1);
    if (!e || !text) {
        free(e);
        free(text);
        return;
    }
    memcpy(text, buf, strlen(buf) + 1);
    e->text = text;
    e->next = nullptr;

    {
        std::lock_guard<std::mutex> hold(lg.lock);
        log_remember(text);  // in the order the file gets them
        if (lg.head)
            lg.tail->next = e;
        else
            lg.head = e;
        lg.tail = e;
    }
    // The next tick flushes it; a cycle asleep is asked for that tick.
    wake_cycle();
}

int log_pending(void)
{
    std::lock_guard<std::mutex> hold(lg.lock);
    return lg.head != nullptr;
}

static log_entry *log_unlink_head(void)
{
    std::lock_guard<std::mutex> hold(lg.lock);
    log_entry *e = lg.head;
    if (e) {
        lg.head = e->next;
        if (!lg.head)
            lg.tail = nullptr;
    }
    return e;
}

// Appends one message whole, with each "\n" turned into CR LF as a text-mode
// stream does, in one write. A write cut short (a full disk, a file size
// limit) is taken back, so that the file never holds part of a message.
static int log_write(const char *text)
{
    char buf[2 * LOG_MESSAGE_MAX + 2];
    size_t n = 0;
    for (const char *p = text; *p && n + 2 < sizeof buf; p++) {
        if (*p == '\n')
            buf[n++] = '\r';
        buf[n++] = *p;
    }
    int fd = open(lg.path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return 0;
    struct stat st;
    int ok = fstat(fd, &st) == 0;
    ssize_t w = ok ? write(fd, buf, n) : -1;
    if (ok && w != (ssize_t)n) {
        ok = 0;
        if (w > 0 && ftruncate(fd, st.st_size) != 0) {
            // a cut that cannot be taken back stays; the next message starts anew
        }
    }
    return close(fd) == 0 && ok;
}

// Writes one message; after messages were lost, a line that says how many
// comes first, once the file takes writes again.
static void log_write_counted(const char *text)
{
    if (lg.lost) {
        char note[80];
        snprintf(note, sizeof note, "LOG: %lu zprav nezapsano (chyba zapisu do souboru).\n", lg.lost);
        if (!log_write(note)) {
            lg.lost++;
            lg.lost_total++;
            return;
        }
        lg.lost = 0;
    }
    if (!log_write(text)) {
        lg.lost++;
        lg.lost_total++;
    }
}

unsigned long log_lost_total(void)
{
    return lg.lost_total;
}

void log_flush(void)
{
    log_entry *e;
    while ((e = log_unlink_head()) != nullptr) {
        log_write_counted(e->text);
        free(e->text);
        free(e);
    }
}

void log_close(void)
{
    log_flush();
}

void log_reopen(void)
{
    log_printf("MAIN: Zendro.log otevren znovu.\n");
}
