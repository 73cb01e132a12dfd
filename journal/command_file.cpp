// The command record's month files.
#include "journal/command_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "base/station.h"
#include "journal/csv_file.h"

// Turns one command entry into a CSV line, its UTC time followed by five text fields, and appends
// it to the file of the month in which the command was given. The append formats the line first
// and touches no file when the time cannot be converted or the line does not fit.
enum { COMMAND_FIELD_MAX = 96, COMMAND_LINE_SIZE = 6 * 2 * COMMAND_FIELD_MAX, COMMAND_PATH_SIZE = JOURNAL_FOLDER_SIZE + 64 };

const char commandfile_header[] = "time_utc,user,address,command,values,result";

size_t commandfile_line(const command_entry *e, char *out, size_t size)
{
    struct tm t;
    size_t at = 0;
    if (!gmtime_r(&e->when, &t))
        memset(&t, 0, sizeof t);
    csvfile_put(out, size, &at, "%04d-%02d-%02dT%02d:%02d:%02dZ", (t.tm_year + 1900) % 10000, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    for (const char *field : {e->user, e->address, e->command, e->values, e->result}) {
        csvfile_put(out, size, &at, ",");
        csvfile_put_text(out, size, &at, field ? field : "", COMMAND_FIELD_MAX);
    }
    // A line that did not fit is emptied and reported as 0, so a cut record is never taken for a
    // whole one.
    if (at >= size) {
        if (size)
            out[0] = 0;
        return 0;
    }
    return at;
}

int commandfile_append(const command_entry *e)
{
    char line[COMMAND_LINE_SIZE], text[COMMAND_LINE_SIZE + sizeof commandfile_header + 8], path[COMMAND_PATH_SIZE];
    struct tm t;
    errno = 0;
    if (!gmtime_r(&e->when, &t) || !commandfile_line(e, line, sizeof line))
        return 0;
    const char *folder = settings.journal_folder;
    // With the folder "log", December 2026 gives log/2026/2026_12_commands.csv; an empty folder
    // adds no slash, which keeps the path relative.
    int n = snprintf(path, sizeof path, "%s%s%04d/%04d_%02d_commands.csv", folder, folder[0] ? "/" : "",
                     (t.tm_year + 1900) % 10000, (t.tm_year + 1900) % 10000, t.tm_mon + 1);
    if (n < 0 || (size_t)n >= sizeof path)
        return 0;
    return csvfile_append(path, commandfile_header, line, text, sizeof text);
}
