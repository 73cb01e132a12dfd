// The serial port under the link: opening a device with the RCU2's line
// settings, asking how many bytes wait, reading, one-byte writes, closing.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
    SPORT_PATH_SIZE = 1000,
};

// The device of COM port `port`: COMn is /dev/ttyS<n-1>. Answers 0 and writes
// an empty string for port 0; `out` holds at least SPORT_PATH_SIZE bytes.
int sport_device_name(uint8_t port, char *out, size_t size);

// Opens `path` read-write without becoming its controlling terminal, takes it
// exclusively (TIOCEXCL and an flock, so that a second program, root included,
// cannot share it), sets raw 57600 8N1 without flow control, raises DTR and
// drops RTS (a device without modem lines is fine) and flushes both queues.
// Answers the descriptor, or -1 when the device does not exist, is not a
// terminal, is held by another program or refuses the settings; nothing is
// left open then.
int sport_open(const char *path);

// Bytes waiting in the input queue (FIONREAD) and in the output queue
// (TIOCOUTQ); -1 when the device no longer answers.
int sport_waiting_in(int fd);
int sport_waiting_out(int fd);

// One non-blocking read of at most `size` bytes: the count read, 0 when
// nothing was there, -1 when the device has gone (EIO, hang-up).
int sport_read(int fd, uint8_t *buffer, size_t size);

// Writes `count` bytes at once without blocking, as far as the line takes them
// (what it does not take is lost; the outcome is not examined).
void sport_write(int fd, const uint8_t *bytes, size_t count);

// Waits up to `ms` milliseconds for input on `fd` or a wake-up on `wake_fd`
// (an eventfd or timerfd, which it drains; -1 for none): 1 when input, a
// wake-up or nothing came, 0 when the device reports a hang-up or an error.
int sport_wait(int fd, int wake_fd, int ms);

// Leaves exclusive mode and closes; a negative fd is ignored.
void sport_close(int fd);
