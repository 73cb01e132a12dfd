// The daily DBF journal: one record of the station state per minute, in one
// dBase III file per day ("%04d_%02d_%02d.dbf") in a folder per year under the
// journal folder (settings.journal_folder, or the working directory).
#pragma once

#include <stddef.h>
#include <time.h>

enum {
    JOURNAL_COLUMNS = 79,
    JOURNAL_RECORDS = 1440,      // one per minute of the day
    JOURNAL_HEADER_SIZE = 2561,  // 32 + 79 x 32 + the 0x0D terminator
    JOURNAL_RECORD_SIZE = 490,   // the deletion flag and the columns
    JOURNAL_FILE_SIZE = JOURNAL_HEADER_SIZE + JOURNAL_RECORDS * JOURNAL_RECORD_SIZE + 1,
};

// Writes the record of the minute `local` into that day's file, creating the
// file (and its folders) first when needed. A record that cannot be written is
// lost, and the next minute tries again; the first loss of a run of them and
// the first minute written after it are logged (JOURNAL:).
void journal_write_minute(const struct tm *local);
// Minute records lost since the program started; the control cycle's thread.
unsigned long journal_minutes_lost(void);
// Forgets the lost minutes, the run and the total; for tests.
void journal_reset(void);

// The same, answering 1 when the record reached its slot and 0 when it was
// lost: a time outside a calendar day, a path too long, a folder or file that
// cannot be created or opened, a path that is not a regular file, or a write
// that failed (a day's file left half-created by a failed write is deleted).
int journal_write(const struct tm *local);

// The day's file for `local` ("<folder>/<year>/<year>_<month>_<day>.dbf") in
// `out`; answers 0 (out empty) when the time is not a calendar day or the
// path does not fit in `size` bytes.
int journal_path(const struct tm *local, char *out, size_t size);

// Creates `folder` and any missing folder above it (the text is changed while
// it runs and restored); failures (a folder that exists among them) are left
// for the file's creation to find.
void journal_make_folders(char *folder);
