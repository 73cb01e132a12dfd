// The network rotator protocol that Hamlib's NET rotctl clients speak: lines of
// text in, one reply per command out. This module turns the bytes of one
// connection into lines and each line into its reply; what a command does to
// the station is left to the handlers it is given, so it needs no socket and no
// station and can be fed anything.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Hamlib's error numbers as they go on the wire ("RPRT -1").
enum rotctl_error {
    ROTCTL_OK = 0,
    ROTCTL_EINVAL = 1,    // a bad argument: no number, out of range, too many or too few
    ROTCTL_EIO = 6,       // the rotator does not answer
    ROTCTL_EPROTO = 8,    // not a command: unknown, binary, or a line too long
    ROTCTL_ERJCTED = 9,   // refused: the operator holds the antenna, or no room for the client
    ROTCTL_ENAVAIL = 11,  // a command this rotator lacks
};

enum {
    ROTCTL_LINE_MAX = 256,  // bytes of one line, without its line end
    ROTCTL_REPLY_MAX = 512, // the longest reply of one command
};

// What the commands do. Each answers ROTCTL_OK or an enum rotctl_error;
// `client` is the number the caller gave the connection.
struct rotctl_handlers {
    int (*set_pos)(int client, double azimuth, double elevation);
    int (*get_pos)(int client, double *azimuth, double *elevation);
    int (*stop)(int client);
    int (*park)(int client);
    // Called once for every line that holds anything, before its command runs.
    void (*line_seen)(int client);
};

// Installs the handlers (the members of `h` that are null answer ROTCTL_EIO,
// or do nothing for line_seen); null puts back all of those.
void rotctl_set_handlers(const rotctl_handlers *h);

// Where replies go: `size` bytes at `buf`, `len` used. A reply that does not
// fit sets `overflow` and is not written.
struct rotctl_out {
    char *buf;
    size_t size;
    size_t len;
    int overflow;
};

// One connection's unfinished line.
struct rotctl_conn {
    int client;
    size_t len;
    int discarding;  // a line grew past ROTCTL_LINE_MAX: skip to its end
    char line[ROTCTL_LINE_MAX + 1];  // room for the CR of a CR LF
};

// Starts a connection numbered `client`.
void rotctl_conn_init(rotctl_conn *c, int client);

// Feeds `n` bytes that arrived on the connection: every complete line (ended by
// LF; a CR before the LF is dropped) is answered into `out`; a line longer than
// ROTCTL_LINE_MAX is answered once with RPRT -8 and skipped to its end. Answers
// 1 while the connection stays open, 0 when it is to be closed (q or Q, or a
// reply that did not fit `out`); the bytes after that point are not read.
int rotctl_feed(rotctl_conn *c, const uint8_t *data, size_t n, rotctl_out *out);
