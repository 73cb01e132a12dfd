// The event-loop glue both consoles share, on QtCore alone so that a console
// without a window loads no toolkit beyond it: the notifiers of the tracking
// socket and the signal pipe (the cycle's timer is console/cycle_qtcore). Everything
// here runs on the user-interface thread.
#include "app/loop_qtcore.h"

#include <QSocketNotifier>

#include "app/startup.h"
#include "base/log.h"
#include "base/station.h"
#include "rotctl/rotctl_server_qtcore.h"
#include "tracking/tracking.h"
#include "tracking/tracking_socket.h"

static struct {
    QSocketNotifier *tracking;
    QSocketNotifier *signal_pipe;
    void (*on_end)(void);
} lp;

static void loop_on_signals(void)
{
    int seen = startup_take_signals();
    if (seen & STARTUP_SIGNAL_HANGUP)
        log_reopen();
    if ((seen & STARTUP_SIGNAL_END) && lp.on_end)
        lp.on_end();
}

void loop_watch(void (*on_end)(void))
{
    loop_unwatch();
    lp.on_end = on_end;
    char path[DEVICE_PATH_SIZE];
    tracking_socket_path(path, sizeof path);
    int fd = tracking_socket_open(path);
    if (fd >= 0) {
        lp.tracking = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(lp.tracking, &QSocketNotifier::activated, [] { tracking_socket_drain(); });
    }
    if (startup_signal_fd() >= 0) {
        lp.signal_pipe = new QSocketNotifier(startup_signal_fd(), QSocketNotifier::Read);
        QObject::connect(lp.signal_pipe, &QSocketNotifier::activated, [] { loop_on_signals(); });
    }
    rotctl_qt_attach();
}

void loop_pause(void)
{
    if (lp.tracking)
        lp.tracking->setEnabled(false);
}

void loop_unwatch(void)
{
    delete lp.tracking;
    delete lp.signal_pipe;
    lp.tracking = lp.signal_pipe = nullptr;
    lp.on_end = nullptr;
    rotctl_qt_detach();
    tracking_socket_close();
}
