// The event-loop glue both consoles share, on QtCore alone so that a console
// without a window loads no toolkit beyond it: the notifiers of the tracking
// socket, the signal pipe and the station page's commands (the cycle's timer is console/cycle_qtcore). Everything
// here runs on the user-interface thread.
#include "app/loop_qtcore.h"

#include <QSocketNotifier>

#include "app/startup.h"
#include "base/log.h"
#include "base/station.h"
#include "page/http_command.h"
#include "rotctl/rotctl_server_qtcore.h"
#include "tracking/tracking.h"
#include "tracking/tracking_socket.h"

static struct {
    QSocketNotifier *tracking;
    QSocketNotifier *signal_pipe;
    QSocketNotifier *page_commands;
    void (*on_end)(void);
} lp;

static void loop_on_signals(void)
{
    int seen = startup_take_signals();
    if (seen & STARTUP_SIGNAL_HANGUP)
        startup_hangup();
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
    if (http_command_fd() >= 0) {
        lp.page_commands = new QSocketNotifier(http_command_fd(), QSocketNotifier::Read);
        QObject::connect(lp.page_commands, &QSocketNotifier::activated, [] { http_command_drain(); });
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
    delete lp.page_commands;
    lp.tracking = lp.signal_pipe = lp.page_commands = nullptr;
    lp.on_end = nullptr;
    rotctl_qt_detach();
    tracking_socket_close();
}
