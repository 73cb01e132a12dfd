// Pseudo-terminal and serial device set-up for the RCU2 simulator.
#include "tools/rcu2sim/sim_port.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

static void port_clear(sim_port *port)
{
    port->fd = -1;
    port->slave_keep = -1;
    port->path[0] = 0;
    port->link[0] = 0;
}

// Raw bytes, 57600 8N1, no flow control, no echo: on a pseudo-terminal the
// speed means nothing, but without raw mode the line discipline would echo the
// console's requests back to it.
static int set_raw(int fd)
{
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return 0;
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B57600);
    cfsetospeed(&t, B57600);
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return 0;
    tcflush(fd, TCIOFLUSH);
    return 1;
}

static int close_keep_errno(int fd)
{
    int saved = errno;
    if (fd >= 0)
        close(fd);
    errno = saved;
    return 0;
}

int simport_open_pty(sim_port *port)
{
    port_clear(port);
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0)
        return 0;
    const char *name = nullptr;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || !(name = ptsname(master)))
        return close_keep_errno(master);
    if (strlen(name) >= sizeof port->path) {
        errno = ENAMETOOLONG;
        return close_keep_errno(master);
    }
    snprintf(port->path, sizeof port->path, "%s", name);
    int slave = open(port->path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0 || !set_raw(slave)) {
        close_keep_errno(slave);
        return close_keep_errno(master);
    }
    port->fd = master;
    port->slave_keep = slave;
    return 1;
}

int simport_open_device(sim_port *port, const char *path)
{
    port_clear(port);
    if (strlen(path) >= sizeof port->path) {
        errno = ENAMETOOLONG;
        return 0;
    }
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return 0;
    if (!set_raw(fd))
        return close_keep_errno(fd);
    snprintf(port->path, sizeof port->path, "%s", path);
    port->fd = fd;
    return 1;
}

int simport_make_link(sim_port *port, const char *link)
{
    if (strlen(link) >= sizeof port->link) {
        errno = ENAMETOOLONG;
        return 0;
    }
    struct stat st;
    if (lstat(link, &st) == 0) {
        // Only a symlink (a stale one from an earlier run) is ours to replace.
        if (!S_ISLNK(st.st_mode)) {
            errno = EEXIST;
            return 0;
        }
        if (unlink(link) != 0)
            return 0;
    }
    if (symlink(port->path, link) != 0)
        return 0;
    snprintf(port->link, sizeof port->link, "%s", link);
    return 1;
}

void simport_release_exclusive(sim_port *port)
{
    if (port->slave_keep >= 0)
        (void)ioctl(port->slave_keep, TIOCNXCL);
}

// A later simulator may already have taken the link over; leave its link alone.
static void remove_own_link(sim_port *port)
{
    if (!port->link[0])
        return;
    char target[sizeof port->path];
    ssize_t n = readlink(port->link, target, sizeof target - 1);
    if (n >= 0) {
        target[n] = 0;
        if (!strcmp(target, port->path))
            unlink(port->link);
    }
    port->link[0] = 0;
}

void simport_close(sim_port *port)
{
    remove_own_link(port);
    if (port->fd >= 0)
        close(port->fd);
    if (port->slave_keep >= 0)
        close(port->slave_keep);
    port->fd = -1;
    port->slave_keep = -1;
}
