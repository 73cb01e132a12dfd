// The station's CSV files beside the journal (RFC 4180: CR LF line ends, a
// field with a comma, a quote or a line break quoted, its quotes doubled;
// UTF-8): the pieces a line is built of, and the append of one line in one
// write to a month file that starts with its header line.
#pragma once

#include <stddef.h>

// Appends printf-style text at out[*at]; a text that does not fit marks the
// whole as failed (*at past size).
void csvfile_put(char *out, size_t size, size_t *at, const char *format, ...) __attribute__((format(printf, 4, 5)));
// A Windows-1250 text (at most `max` bytes of it) as a CSV field: UTF-8,
// quoted when it holds a comma, a quote or a line break, its quotes doubled.
void csvfile_put_text(char *out, size_t size, size_t *at, const char *cp1250, size_t max);

// Appends `line` (with its CR LF) to the file at `path`, creating its folder
// and the file, with `header` (and its CR LF) first, as needed. The line goes
// in one write; a write cut short (a full disk, a file size limit) is taken
// back, so the file never holds part of a line. Answers 0 with errno set when
// the line was not written. `text` (of `size` bytes) is the room to build the
// write in.
int csvfile_append(const char *path, const char *header, const char *line, char *text, size_t size);
// The same for a file whose columns have grown at the end: a file begun with
// `older_header` (the first columns of `header`) keeps that shape, and the
// line goes in without its last fields, which must hold no commas.
int csvfile_append_shaped(const char *path, const char *header, const char *older_header, const char *line,
                          char *text, size_t size);

// The folder part of `path` created (the journal's rule).
void csvfile_make_folder_of(const char *path);
// Writes all of `text` at the end of the open file `fd`; a write cut short is
// taken back to `size`, the file's length before. Answers 0 with errno set.
int csvfile_write_whole(int fd, const char *text, size_t n, long long size);
