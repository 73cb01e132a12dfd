// The console's entry point: start-up, the main window's message loop, shutdown.
#include <stdio.h>
#include <stdlib.h>

#include "app/main_window_qt.h"
#include "app/startup.h"

int main(int argc, char **argv)
{
    char *line = startup_command_line(argc, argv);
    if (line && startup_info(line, stdout)) {
        free(line);
        return 0;
    }
    startup_catch_signals();
    int running = startup_begin(line ? line : "");
    free(line);
    if (!running)
        return 0;
    return startup_end(main_window_run());
}
