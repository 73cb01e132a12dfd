// The local datagram socket that carries the tracking program's records to the
// main window, and the check of each datagram's sender.
//
// Threads: everything here runs on the user-interface thread. The socket is
// non-blocking and read only by tracking_socket_drain, which the main window
// calls when the socket becomes readable.
#include "tracking/tracking_socket.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/log.h"
#include "base/station.h"
#include "tracking/record.h"
#include "tracking/tracking.h"

// Datagrams read per drain call; the notifier fires again for the rest.
enum { DRAIN_BATCH = 64 };

static struct {
    int fd;
    int error;
    char path[sizeof(((sockaddr_un *)0)->sun_path)];
    dev_t dev;  // the socket file we bound, so that close removes only ours
    ino_t ino;
    uint8_t datagram[PLAN_MESSAGE_MAX];  // the one being read
} trk = {-1, TRACKING_SOCKET_OK, "", 0, 0, {}};

int tracking_datagram(const uint8_t *buf, size_t len)
{
    tracking_message m;
    if (!record_message_decode(buf, len, &m) || (len > MESSAGE_MAX && m.kind != PLAN_KIND_TAG))
        return 0;
    tracking_receive(m.sender_class, m.kind, m.size, m.data);
    return 1;
}

int tracking_credentials_allowed(const struct msghdr *msg)
{
    if (msg->msg_flags & MSG_CTRUNC)
        return 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(msg); c; c = CMSG_NXTHDR((msghdr *)msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS ||
            c->cmsg_len < CMSG_LEN(sizeof(ucred)))
            continue;
        ucred cred;
        memcpy(&cred, CMSG_DATA(c), sizeof cred);
        return cred.uid == geteuid() || cred.uid == 0;
    }
    return 0;
}

// Descriptors a sender passed along are never used; close them so that none leaks.
static void close_passed_fds(msghdr *msg)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(msg); c; c = CMSG_NXTHDR(msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len < CMSG_LEN(0))
            continue;
        size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < n; i++) {
            int fd;
            memcpy(&fd, CMSG_DATA(c) + i * sizeof fd, sizeof fd);
            close(fd);
        }
    }
}

void tracking_socket_path(char *out, size_t size)
{
    if (!size)
        return;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    int n;
    if (settings.socket_path[0])
        n = snprintf(out, size, "%s", settings.socket_path);
    else if (runtime && runtime[0])
        n = snprintf(out, size, "%s/velkor-rotator-controller.sock", runtime);
    else
        n = snprintf(out, size, "/tmp/velkor-rotator-controller-%u.sock", (unsigned)getuid());
    if (n < 0 || (size_t)n >= size)
        out[0] = 0;
}

// The log is Windows-1250 whatever the locale, so the reason goes in as the
// error's symbolic name rather than the locale's translated sentence.
static int fail(int error, const char *format, const char *path)
{
    trk.error = error;
    const char *name = strerrorname_np(errno);
    log_printf(format, path, name ? name : "?");
    return -1;
}

static void fill_address(sockaddr_un *addr, const char *path)
{
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    memcpy(addr->sun_path, path, strlen(path));
}

// Clears the way for bind: nothing there, or a stale socket that nobody listens
// on (removed). Anything else stays as it is and fails the open.
static int clear_stale(const char *path, const sockaddr_un *addr)
{
    struct stat st;
    if (lstat(path, &st) != 0) {
        if (errno == ENOENT)
            return 1;
        fail(TRACKING_SOCKET_SYSTEM, "TRACK: nemohu prověřit soket \"%s\" (%s).\n", path);
        return 0;
    }
    if (!S_ISSOCK(st.st_mode)) {
        errno = EEXIST;
        fail(TRACKING_SOCKET_NOT_A_SOCKET,
             "TRACK: na místě soketu \"%s\" je jiný soubor, nechávám ho (%s).\n", path);
        return 0;
    }
    int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        fail(TRACKING_SOCKET_SYSTEM, "TRACK: nemohu vytvořit soket \"%s\" (%s).\n", path);
        return 0;
    }
    int live = connect(probe, (const sockaddr *)addr, sizeof *addr) == 0;
    int saved = live ? EADDRINUSE : errno;
    close(probe);
    // Only a refused connection proves the file stale; a live socket, or one
    // we may not even probe, belongs to someone else.
    if (saved != ECONNREFUSED && saved != ENOENT) {
        errno = saved;
        fail(TRACKING_SOCKET_IN_USE, "TRACK: soket \"%s\" už používá jiná běžící konzole (%s).\n",
             path);
        return 0;
    }
    if (unlink(path) != 0 && errno != ENOENT) {
        fail(TRACKING_SOCKET_SYSTEM, "TRACK: nemohu odstranit starý soket \"%s\" (%s).\n", path);
        return 0;
    }
    return 1;
}

static int bind_socket(const char *path, const sockaddr_un *addr)
{
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(TRACKING_SOCKET_SYSTEM, "TRACK: nemohu vytvořit soket \"%s\" (%s).\n", path);
    int on = 1;
    struct stat st;
    // The mode is set right after bind; a datagram slipping into that moment
    // still meets the credential check.
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        bind(fd, (const sockaddr *)addr, sizeof *addr) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return fail(saved == EADDRINUSE ? TRACKING_SOCKET_IN_USE : TRACKING_SOCKET_SYSTEM,
                    "TRACK: nemohu vytvořit soket \"%s\" (%s).\n", path);
    }
    if (chmod(path, 0600) != 0 || lstat(path, &st) != 0) {
        int saved = errno;
        close(fd);
        unlink(path);
        errno = saved;
        return fail(TRACKING_SOCKET_SYSTEM, "TRACK: nemohu nastavit práva soketu \"%s\" (%s).\n",
                    path);
    }
    trk.dev = st.st_dev;
    trk.ino = st.st_ino;
    return fd;
}

int tracking_socket_open(const char *path)
{
    tracking_socket_close();
    char fallback[sizeof trk.path + 1];
    if (!path || !path[0]) {
        tracking_socket_path(fallback, sizeof fallback);
        path = fallback;
    }
    if (!path[0] || strlen(path) >= sizeof trk.path) {
        errno = ENAMETOOLONG;
        return fail(TRACKING_SOCKET_BAD_PATH, "TRACK: nepoužitelná cesta soketu \"%s\" (%s).\n",
                    path);
    }
    sockaddr_un addr;
    fill_address(&addr, path);
    if (!clear_stale(path, &addr))
        return -1;
    int fd = bind_socket(path, &addr);
    if (fd < 0)
        return -1;
    trk.fd = fd;
    trk.error = TRACKING_SOCKET_OK;
    snprintf(trk.path, sizeof trk.path, "%s", path);
    return fd;
}

int tracking_socket_last_error(void)
{
    return trk.error;
}

int tracking_socket_fd(void)
{
    return trk.fd;
}

// One datagram off the socket; answers 0 when none is waiting.
static int read_one(void)
{
    uint8_t *buf = trk.datagram;
    union {
        cmsghdr align;
        char bytes[CMSG_SPACE(sizeof(ucred))];
    } control;
    iovec iov = {buf, sizeof trk.datagram};
    msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.bytes;
    msg.msg_controllen = sizeof control.bytes;

    ssize_t got = recvmsg(trk.fd, &msg, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
    if (got < 0)
        return errno == EINTR;
    close_passed_fds(&msg);
    if (!tracking_credentials_allowed(&msg))
        return 1;
    if ((msg.msg_flags & MSG_TRUNC) || (size_t)got > sizeof trk.datagram)
        return 1;
    tracking_datagram(buf, (size_t)got);
    return 1;
}

void tracking_socket_drain(void)
{
    for (int i = 0; i < DRAIN_BATCH && trk.fd >= 0; i++)
        if (!read_one())
            break;
}

void tracking_socket_close(void)
{
    if (trk.fd < 0)
        return;
    close(trk.fd);
    trk.fd = -1;
    struct stat st;
    if (lstat(trk.path, &st) == 0 && st.st_dev == trk.dev && st.st_ino == trk.ino)
        unlink(trk.path);
    trk.path[0] = 0;
}

void tracking_socket_reset(void)
{
    tracking_socket_close();
    trk.error = TRACKING_SOCKET_OK;
}
