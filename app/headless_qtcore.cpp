// The headless console: what the main window and the control dialog do at
// start-up and at the end, less everything that shows. The cycle runs in
// automatic operation as the dialog's initialisation leaves it; the dialog's
// commands (polarisation, reset, set-up, manual target) are not offered.
#include "app/headless_qtcore.h"

#include <locale.h>

#include <QCoreApplication>

#include "app/loop_qtcore.h"
#include "control/cycle_qtcore.h"

// SIGTERM or SIGINT: the cycle stops first, as when the dialog closes, then
// the loop ends.
static void headless_end(void)
{
    cycle_stop();
    loop_pause();
    QCoreApplication::exit(0);
}

int headless_run(void)
{
    static int argc = 1;
    static char name[] = "zendro";
    static char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // The station's texts always use a decimal point, whatever the locale.
    setlocale(LC_NUMERIC, "C");
    loop_watch(headless_end);
    cycle_start();
    int code = QCoreApplication::exec();
    cycle_stop();
    loop_unwatch();
    return code;
}
