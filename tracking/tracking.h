// The tracking record receiver and the local datagram socket on which the
// tracking program sends its records to the main window.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

enum {
    TRACKING_KIND_TAG = 0xDDAABBCCu,
    TRACKING_RECORD_SIZE = 1700,
    TRACKING_CLASS_SIZE = 256,
    TRACKING_HEADER_SIZE = 264,  // class name, kind tag, data size
    TRACKING_RATE_LIMIT_MS = 100,  // a record this close to the last one is dropped
    TRACKING_NAME_MAX = 55,        // characters of the name that are kept
};

#define TRACKING_SENDER_CLASS "Velkor_Trakmo_Window_Class"

// The plot colour of a position that a network client commands (0x00BBGGRR).
enum { TRACKING_CLIENT_COLOR = 0x0000A5FF };

// The receiver: one record message from a sender whose class name is
// `sender_class` (null when it cannot be read). `data` holds `size` bytes and
// is only valid during the call. A message it does not accept changes only what
// the steps before the rejection change; it never fails otherwise.
void tracking_receive(const char *sender_class, uint32_t kind, uint32_t size, const void *data);

// Installs the work that follows every record the receiver takes (past the
// sender, rate and kind checks) and every network client's position, with
// the tick it was taken at: the pass report. Null removes it; a reset keeps it.
void tracking_set_record_hook(void (*hook)(uint32_t now));

// What a network client's command came to.
enum tracking_steer_result {
    TRACKING_STEER_OK = 0,
    TRACKING_STEER_MANUAL,     // manual operation: the operator holds the antenna; nothing changed
    TRACKING_STEER_RANGE,      // outside 0-360 / 0-90 degrees or no number; nothing changed
    TRACKING_STEER_NO_STATUS,  // the antenna's position is not known (no valid status)
};

// A position commanded by a network client named `who` (its address): in
// automatic operation it is a tracking record without a track, taken at once
// (no rate limit: the last command wins) with the receiver's rules: the clamps,
// the elevation limit, the safe-mode clear, target.changed, a usable record for
// the reception strip and `who` in tracking.satellite_name (with tracking.from_client set). 360 is
// azimuth 0. The pass state starts again from idle, so the lead target is the
// position, or stays where it is while the antenna is within the hysteresis.
int tracking_steer(double azimuth, double elevation, const char *who);
// Holds the antenna where the last status block put it: a command to that
// position whose lead target is the position itself.
int tracking_steer_stop(const char *who);
// Parks as safe mode does (the zenith at the automatic azimuth) until the next
// position or tracking record.
int tracking_steer_park(void);
// A command of a client that steers: it is alive, so neither the record's
// ageing nor safe mode counts from before it.
void tracking_steer_alive(void);

// One datagram in the socket layout, already past the credential check: answers
// 0 without touching anything when it is shorter than its header plus its data size or
// its class name is not terminated, else hands it to tracking_receive and answers 1.
int tracking_datagram(const uint8_t *buf, size_t len);

// 1 when a received message carries SCM_CREDENTIALS of this process's user or
// of root; 0 without credentials, with cut-off control data, or for any other user.
int tracking_credentials_allowed(const struct msghdr *msg);

// The socket path in force: the /S option, else the runtime folder, else /tmp.
// `out` holds an empty text when the path does not fit `size`.
void tracking_socket_path(char *out, size_t size);

enum tracking_socket_error {
    TRACKING_SOCKET_OK = 0,
    TRACKING_SOCKET_IN_USE,        // a live socket (another running console) holds the path
    TRACKING_SOCKET_NOT_A_SOCKET,  // something other than a socket is at the path; left alone
    TRACKING_SOCKET_BAD_PATH,      // empty, or too long for a local socket address
    TRACKING_SOCKET_SYSTEM,        // the system refused (see errno in the log line)
};

// Binds the tracking socket at `path` (null or empty: tracking_socket_path),
// non-blocking, with credentials passed, mode 0600; a stale socket file is
// replaced. Answers its descriptor, or -1 with one "TRACK:" log line and the
// reason in tracking_socket_last_error, leaving whatever is at the path alone.
// A socket already open is closed first.
int tracking_socket_open(const char *path);
// Why the last tracking_socket_open failed (TRACKING_SOCKET_OK after a success).
int tracking_socket_last_error(void);
// The open socket's descriptor, or -1.
int tracking_socket_fd(void);
// Reads the datagrams waiting on the socket (at most a bounded batch per call,
// so a flood cannot hold the UI thread; a level-triggered notifier calls again)
// and passes each one from an accepted sender to tracking_datagram. Datagrams
// larger than any real message are dropped. Call on the user-interface thread
// when the socket is readable; does nothing without a socket.
void tracking_socket_drain(void);
// Closes the socket and removes its file (unless the file is no longer ours).
void tracking_socket_close(void);

// Closes the socket and forgets the module's state; for tests.
void tracking_reset(void);
