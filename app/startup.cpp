// Start-up and shutdown of the console in their fixed order, with the log lines
// that show the operator how far start-up came.
//
// Everything here runs on the user-interface thread, except the signal handler,
// which only writes one byte to a non-blocking pipe; the main window reads it
// on the user-interface thread.
#include "app/startup.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "app/cmdline.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/station.h"
#include "config/elevation_limit.h"
#include "config/web_config.h"
#include "link/kom8b.h"
#include "net/rotctl_server.h"
#include "web/web.h"

#ifndef ZENDRO_VERSION
#define ZENDRO_VERSION "0"
#endif

enum { STARTUP_DEFAULT_HYSTERESIS = 20, STARTUP_DEFAULT_SAFE_TIMEOUT = 30 };

static const char STARTUP_USAGE[] =
    "Usage: zendro [options]\n"
    "Operator console of the ground station: drives the antenna rotator through the RCU2.\n"
    "\n"
    "Options (letters in either case, the value directly behind the letter):\n"
    "  /C<n>     serial port COM<n> (1 to 99, device /dev/ttyS<n-1>); default 2\n"
    "  /D<path>  serial device, e.g. /dev/ttyUSB0; overrides /C\n"
    "  /H<n>     antenna hysteresis in tenths of a degree (1 to 999); default 20\n"
    "  /T<n>     safe-mode timeout in seconds (1 to 9999); default 30\n"
    "  /P<dir>   journal folder (no spaces); default the working directory\n"
    "  /S<path>  tracking socket; default $XDG_RUNTIME_DIR/velkor-rotator-controller.sock\n"
    "  /R<port>  network rotator control (Hamlib NET rotctl protocol, as rotctld serves it)\n"
    "            on 127.0.0.1:<port>; /R<address>:<port> or /R[<IPv6>]:<port> listens there;\n"
    "            port 0 lets the system pick one (the log names it); off unless given\n"
    "  --help    this text\n"
    "  --version the version\n"
    "\n"
    "ElevationLimit.cfg and WebReport.cfg are read from the program's folder;\n"
    "Zendro.log is written to the working directory.\n";

static struct {
    int destroy_request;
    int link_started;
    int signal_pipe[2];
} startup = {0, 0, {-1, -1}};

void startup_request_destroy(void)
{
    startup.destroy_request = 1;
}

int startup_destroy_requested(void)
{
    return startup.destroy_request;
}

int startup_take_destroy_request(void)
{
    int was = startup.destroy_request;
    startup.destroy_request = 0;
    return was;
}

void startup_reset(void)
{
    startup.destroy_request = 0;
    startup.link_started = 0;
}

char *startup_command_line(int argc, char **argv)
{
    size_t length = 1;
    for (int i = 1; i < argc; i++)
        length += strlen(argv[i]) + 1;
    char *line = (char *)malloc(length);
    if (!line)
        return nullptr;
    line[0] = '\0';
    char *end = line;
    for (int i = 1; i < argc; i++) {
        if (i > 1)
            *end++ = ' ';
        size_t n = strlen(argv[i]);
        memcpy(end, argv[i], n);
        end += n;
        *end = '\0';
    }
    return line;
}

int startup_info(const char *line, FILE *out)
{
    if (!line)
        return 0;
    if (strcmp(line, "--help") == 0)
        fputs(STARTUP_USAGE, out);
    else if (strcmp(line, "--version") == 0)
        fputs("zendro " ZENDRO_VERSION "\n", out);
    else
        return 0;
    fflush(out);
    return 1;
}

// Steps 4 to 7; 0 when the command line is refused.
static int startup_settings(const char *line)
{
    settings.hysteresis = 0;
    settings.safe_timeout = 0;
    if (!cmdline_parse(line)) {
        log_printf("MAIN: nacteni konfigurace neuspesne.\n");
        return 0;
    }
    if (settings.hysteresis == 0) {
        log_printf("MAIN: nastavuje se default hystereze anteny 2 stupne.\n");
        settings.hysteresis = STARTUP_DEFAULT_HYSTERESIS;
    }
    if (settings.safe_timeout == 0) {
        log_printf("MAIN: nastavuje se default timeout prechodu do SAFE na 30 sekund.\n");
        settings.safe_timeout = STARTUP_DEFAULT_SAFE_TIMEOUT;
    }
    log_printf("MAIN: nacteni konfigurace uspesne.\n");
    return 1;
}

// Steps 8 and 9: a configuration file that cannot be read only disables its feature.
static void startup_configuration(void)
{
    if (web_config_load())
        log_printf("MAIN: nacteni WEB konfigurace uspesne.\n");
    else
        log_printf("MAIN: nacteni WEB konfigurace neuspesne.\n");
    if (elevation_limit_load())
        log_printf("MAIN: nacteni LIMIT konfigurace uspesne.\n");
    else
        log_printf("MAIN: nacteni LIMIT konfigurace neuspesne.\n");
}

// Steps 10 to 12; 0 when the port cannot be opened.
static int startup_link(void)
{
    log_printf("MAIN: init komunikace na portu %d.\n", settings.port);
    kom8b_set_port(settings.port);
    kom8b_set_device(settings.device);
    kom8b_set_address(0);
    if (!kom8b_start()) {
        log_printf("MAIN: inicializace komunikace se nezdarila.\n");
        return 0;
    }
    startup.link_started = 1;
    log_printf("MAIN: inicializace komunikace uspesna.\n");
    return 1;
}

int startup_begin(const char *line)
{
    startup.destroy_request = 0;
    startup.link_started = 0;
    paths_init_program_folder();
    log_init();
    log_truncate();
    log_printf("ROTATOR-CONTROL: start programu.\n");
    if (!startup_settings(line)) {
        startup_end(0);
        return 0;
    }
    startup_configuration();
    if (!startup_link()) {
        startup_end(0);
        return 0;
    }
    // The worker's results are not examined: web reporting fails on its own.
    web_start();
    web_set_agent("Velkor ground station");
    web_connect();
    // Without its server the console still runs; the server has logged why.
    if (settings.rotctl.given)
        rotctl_server_open(&settings.rotctl);
    return 1;
}

void startup_window_failed(void)
{
    log_printf("MAIN: inicializace instance programu neuspesna.\n");
}

int startup_end(int exit_code)
{
    rotctl_server_close();
    if (startup.link_started) {
        log_printf("MAIN: ukonceni komunikace.\n");
        kom8b_stop();
        startup.link_started = 0;
    }
    log_printf("MAIN: konec programu.\n");
    log_close();
    return exit_code;
}

static void startup_on_signal(int)
{
    int saved = errno;
    char byte = 1;
    ssize_t ignored = write(startup.signal_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

int startup_catch_signals(void)
{
    if (startup.signal_pipe[0] < 0 && pipe2(startup.signal_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        startup.signal_pipe[0] = startup.signal_pipe[1] = -1;
        return 0;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = startup_on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

int startup_signal_fd(void)
{
    return startup.signal_pipe[0];
}

int startup_take_signal(void)
{
    if (startup.signal_pipe[0] < 0)
        return 0;
    char bytes[64];
    int seen = 0;
    while (read(startup.signal_pipe[0], bytes, sizeof bytes) > 0)
        seen = 1;
    return seen;
}
