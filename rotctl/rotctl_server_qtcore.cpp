// Socket notifiers for the network rotator server: one read notifier for the
// listener and for each client, and a write notifier while a client's replies
// wait for room in its socket.
#include "rotctl/rotctl_server_qtcore.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "rotctl/rotctl_server.h"

struct rotctl_qt_watched {
    int fd = -1;
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
};

// The listener and every client slot.
static rotctl_qt_watched rotctl_qt_table[ROTCTL_MAX_CLIENTS + 1];

// A notifier may be the one whose signal is being handled: it is disabled now
// and deleted once the loop is back.
static void rotctl_qt_retire(QSocketNotifier *&n)
{
    if (!n)
        return;
    n->setEnabled(false);
    n->deleteLater();
    n = nullptr;
}

static QSocketNotifier *rotctl_qt_make(int fd, QSocketNotifier::Type type)
{
    auto *n = new QSocketNotifier(fd, type, QCoreApplication::instance());
    int readable = type == QSocketNotifier::Read;
    QObject::connect(n, &QSocketNotifier::activated,
                     [fd, readable] { rotctl_server_ready(fd, readable, !readable); });
    return n;
}

static rotctl_qt_watched *rotctl_qt_entry(int fd, int create)
{
    for (rotctl_qt_watched &w : rotctl_qt_table)
        if (w.fd == fd)
            return &w;
    if (!create)
        return nullptr;
    for (rotctl_qt_watched &w : rotctl_qt_table)
        if (w.fd < 0) {
            w.fd = fd;
            return &w;
        }
    return nullptr;
}

static void rotctl_qt_set(QSocketNotifier *&n, int fd, QSocketNotifier::Type type, int on)
{
    if (on && !n)
        n = rotctl_qt_make(fd, type);
    if (n)
        n->setEnabled(on);
}

static void rotctl_qt_watch(int fd, int events)
{
    rotctl_qt_watched *w = rotctl_qt_entry(fd, events != 0);
    if (!w)
        return;
    if (!events) {
        rotctl_qt_retire(w->read);
        rotctl_qt_retire(w->write);
        w->fd = -1;
        return;
    }
    rotctl_qt_set(w->read, fd, QSocketNotifier::Read, events & ROTCTL_WATCH_READ);
    rotctl_qt_set(w->write, fd, QSocketNotifier::Write, events & ROTCTL_WATCH_WRITE);
}

void rotctl_qt_attach(void)
{
    rotctl_server_set_watch(rotctl_qt_watch);
    if (rotctl_server_fd() >= 0)
        rotctl_qt_watch(rotctl_server_fd(), ROTCTL_WATCH_READ);
}

void rotctl_qt_detach(void)
{
    rotctl_server_set_watch(nullptr);
    for (rotctl_qt_watched &w : rotctl_qt_table) {
        rotctl_qt_retire(w.read);
        rotctl_qt_retire(w.write);
        w.fd = -1;
    }
}
