// The tracking record receiver and the local datagram socket on which the
// tracking program sends its records to the main window.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
    TRACKING_KIND_TAG = 0xDDAABBCCu,
    TRACKING_RECORD_SIZE = 1700,
    TRACKING_CLASS_SIZE = 256,
    TRACKING_HEADER_SIZE = 264,  // class name, dwData, cbData
};

// The receiver: one WM_COPYDATA message from a sender whose window class is
// `sender_class`. `data` holds `size` bytes and is only valid during the call.
void tracking_receive(const char *sender_class, uint32_t kind, uint32_t size, const void *data);

// The socket path in force: the /S option, else the runtime folder, else /tmp.
void tracking_socket_path(char *out, size_t size);
// Binds the tracking socket (mode 0600, a stale file replaced); answers its
// descriptor, or -1.
int tracking_socket_open(const char *path);
// Reads every datagram waiting on the socket and passes each accepted one to
// tracking_receive. Call on the user-interface thread when the socket is readable.
void tracking_socket_drain(void);
// Closes the socket and removes its file.
void tracking_socket_close(void);
