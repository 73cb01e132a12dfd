// The local datagram socket on which the tracking program sends its records to
// the main window: its path, binding, the sender check and the reading.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

// One datagram in the socket layout, already past the credential check: answers
// 0 without touching anything when it is shorter than its header plus its data size,
// its class name is not terminated, or it is longer than MESSAGE_MAX and no plan;
// else hands it to tracking_receive and answers 1.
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
void tracking_socket_reset(void);
