// The console's entry point: start-up, the event loop of the window or of
// the headless console, shutdown.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "app/accounts.h"
#include "app/cmdline.h"
#include "app/headless_qtcore.h"
#include "app/startup.h"
#include "base/station.h"
#include "app/window_module.h"

int main(int argc, char **argv)
{
    int account_code;
    if (accounts_run(argc, argv, stdin, stdout, stderr, &account_code))
        return account_code;
    int reset = startup_reset_logbook(argc, argv, stdout);
    if (reset >= 0)
        return reset;
    char *line = startup_command_line(argc, argv);
    if (line && cmdline_info(line, stdout)) {
        free(line);
        return 0;
    }
    // The console's loop is a 10 ms timer, a few sockets and its windows; the
    // toolkit's own event dispatcher serves that at about half the CPU of the
    // GLib one, which the console does not need. An operator's setting wins.
    setenv("QT_NO_GLIB", "1", 0);
    startup_catch_signals();
    int running = startup_begin(line ? line : "");
    free(line);
    int code = 0;
    if (running)
        code = startup_end(settings.headless ? headless_run() : window_module_run());
    // The web worker is never stopped and may still be running: end the process
    // here rather than tear down static state under it. The log is closed and
    // holds every line by now.
    fflush(stdout);
    fflush(stderr);
    _exit(code);
}
