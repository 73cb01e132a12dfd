// The CSV pieces and the one-write append that the pass and command files share.
#include "journal/csv_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/cp1250.h"
#include "base/station.h"
#include "journal/journal.h"

enum { CSV_PATH_SIZE = JOURNAL_FOLDER_SIZE + 64, CSV_FIELD_MAX = 256 };

static const char CRLF[] = "\r\n";

void csvfile_put(char *out, size_t size, size_t *at, const char *format, ...)
{
    if (*at >= size)
        return;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(out + *at, size - *at, format, ap);
    va_end(ap);
    *at = n < 0 || (size_t)n >= size - *at ? size : *at + (size_t)n;
}

void csvfile_put_text(char *out, size_t size, size_t *at, const char *cp1250, size_t max)
{
    char text[CSV_FIELD_MAX + 1], utf8[3 * CSV_FIELD_MAX + 1];
    snprintf(text, sizeof text, "%.*s", (int)(max < (size_t)CSV_FIELD_MAX ? max : (size_t)CSV_FIELD_MAX), cp1250);
    cp1250_to_utf8(text, utf8, sizeof utf8);
    if (!strpbrk(utf8, ",\"\r\n")) {
        csvfile_put(out, size, at, "%s", utf8);
        return;
    }
    csvfile_put(out, size, at, "\"");
    for (const char *p = utf8; *p; p++)
        csvfile_put(out, size, at, *p == '"' ? "\"\"" : "%c", *p);
    csvfile_put(out, size, at, "\"");
}

void csvfile_make_folder_of(const char *path)
{
    char folder[CSV_PATH_SIZE];
    snprintf(folder, sizeof folder, "%s", path);
    char *slash = strrchr(folder, '/');
    if (!slash)
        return;
    *slash = 0;
    journal_make_folders(folder);
}

int csvfile_write_whole(int fd, const char *text, size_t n, long long size)
{
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, text + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            int e = w < 0 ? errno : ENOSPC;
            if (done && ftruncate(fd, (off_t)size) != 0) {
                // a part that cannot be taken back (an I/O error) stays in the file, cut short
            }
            errno = e;
            return 0;
        }
        done += (size_t)w;
    }
    return 1;
}

// The file open at `fd` begins with `header` and its line end.
static int csvfile_begins_with(int fd, const char *header)
{
    char head[1024];
    size_t n = strlen(header) + 2;
    if (n > sizeof head)
        return 0;
    ssize_t got = pread(fd, head, n, 0);
    return got == (ssize_t)n && memcmp(head, header, n - 2) == 0 && memcmp(head + n - 2, CRLF, 2) == 0;
}

static int csvfile_fields(const char *header)
{
    int fields = 1;
    for (const char *c = header; *c; c++)
        fields += *c == ',';
    return fields;
}

// The line (text[line_at] to text[n], its line end included) without its last
// `drop` fields; answers the new length of the text.
static size_t csvfile_drop_fields(char *text, size_t line_at, size_t n, int drop)
{
    size_t end = n - 2;
    for (int commas = 0; end > line_at && commas < drop;)
        commas += text[--end] == ',';
    memcpy(text + end, CRLF, 2);
    return end + 2;
}

int csvfile_append_shaped(const char *path, const char *header, const char *older_header, const char *line,
                          char *text, size_t size)
{
    size_t n = 0;
    csvfile_put(text, size, &n, "%s%s", header, CRLF);
    size_t header_end = n;
    csvfile_put(text, size, &n, "%s%s", line, CRLF);
    if (n >= size) {
        errno = 0;
        return 0;
    }
    csvfile_make_folder_of(path);
    // Read too, for the header's shape. Non-blocking, so that a pipe put in
    // the file's place cannot hold up the control cycle; it is refused as not
    // a regular file. A link is never followed: what it points at is no file
    // of ours.
    int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return 0;
    struct stat st;
    errno = 0;
    int ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok && !errno)
        errno = EINVAL;
    const char *from = ok && st.st_size ? text + header_end : text;
    if (ok && st.st_size && older_header && csvfile_begins_with(fd, older_header))
        n = csvfile_drop_fields(text, header_end, n, csvfile_fields(header) - csvfile_fields(older_header));
    ok = ok && csvfile_write_whole(fd, from, (size_t)(text + n - from), st.st_size);
    int e = errno;
    ok = close(fd) == 0 && ok;
    if (!ok && e)
        errno = e;
    return ok;
}

int csvfile_append(const char *path, const char *header, const char *line, char *text, size_t size)
{
    return csvfile_append_shaped(path, header, nullptr, line, text, size);
}
