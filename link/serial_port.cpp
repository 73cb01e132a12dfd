// The serial port under the link on termios: the RCU2's fixed line settings,
// exclusive use, queue sizes, non-blocking reads and one-byte writes.
#include "link/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

int sport_device_name(uint8_t port, char *out, size_t size)
{
    if (port == 0) {
        if (size)
            out[0] = 0;
        return 0;
    }
    int n = snprintf(out, size, "/dev/ttyS%d", port - 1);
    return n > 0 && (size_t)n < size;
}

// Raw 57600 8N1, receiver on, modem lines ignored, no flow control, reads that
// never wait.
static int set_line(int fd)
{
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return 0;  // not a terminal
    cfmakeraw(&t);
    t.c_cflag &= ~(tcflag_t)(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(tcflag_t)(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    t.c_iflag |= IGNBRK;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, B57600) != 0 || cfsetospeed(&t, B57600) != 0)
        return 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// DTR on, RTS off; a device without modem lines answers an error that does not
// matter.
static void set_modem_lines(int fd)
{
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIS, &dtr);
    (void)ioctl(fd, TIOCMBIC, &rts);
}

int sport_open(const char *path)
{
    if (!path || !path[0])
        return -1;
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    if (ioctl(fd, TIOCEXCL) != 0 || !set_line(fd)) {
        sport_close(fd);
        return -1;
    }
    set_modem_lines(fd);
    if (tcflush(fd, TCIOFLUSH) != 0) {
        sport_close(fd);
        return -1;
    }
    return fd;
}

int sport_waiting_in(int fd)
{
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

int sport_waiting_out(int fd)
{
    int n = 0;
    return ioctl(fd, TIOCOUTQ, &n) == 0 ? n : -1;
}

int sport_read(int fd, uint8_t *buffer, size_t size)
{
    ssize_t n = read(fd, buffer, size);
    if (n > 0)
        return (int)n;
    if (n == 0 || errno == EAGAIN || errno == EINTR)
        return 0;
    return -1;
}

void sport_write(int fd, const uint8_t *bytes, size_t count)
{
    ssize_t n = write(fd, bytes, count);
    (void)n;
}

int sport_wait(int fd, int wake_fd, int ms)
{
    struct pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int n = poll(p, 2, ms);
    if (n <= 0)
        return 1;  // timeout, or a signal: nothing wrong with the device
    if (p[1].revents & POLLIN) {
        uint64_t count;
        ssize_t r = read(wake_fd, &count, sizeof count);
        (void)r;
    }
    return (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) ? 0 : 1;
}

void sport_close(int fd)
{
    if (fd < 0)
        return;
    (void)ioctl(fd, TIOCNXCL);
    close(fd);  // the flock goes with the descriptor
}
