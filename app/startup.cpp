// Start-up and shutdown of the console in their fixed order, with the log lines
// that show the operator how far start-up came.
//
// Everything here runs on the user-interface thread, except the signal handler,
// which only writes one byte to a non-blocking pipe; the event loop reads it
// on the user-interface thread.
#include "app/startup.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "app/cmdline.h"
#include "auth/users.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/notify.h"
#include "base/paths.h"
#include "base/station.h"
#include "base/ui.h"
#include "config/elevation_limit.h"
#include "config/web_config.h"
#include "control/control.h"
#include "control/logbook.h"
#include "control/pass_report.h"
#include "link/kom8b.h"
#include "link/serial_link.h"
#include "page/http_command.h"
#include "page/http_server.h"
#include "page/http_snapshot.h"
#include "page/http_tls.h"
#include "report/web.h"
#include "rotctl/rotctl_server.h"
#include "tracking/tracking.h"

static struct {
    int link_started;
    int signal_pipe[2];
} startup = {0, {-1, -1}};

void startup_reset(void)
{
    ui_take_destroy_request();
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

int startup_reset_logbook(int argc, char **argv, FILE *out)
{
    int at = 1;
    while (at < argc && strcmp(argv[at], "--reset-logbook") != 0)
        at++;
    if (at == argc)
        return -1;
    const char *axis = at + 1 < argc ? argv[at + 1] : "";
    // The other options name the journal folder; nothing else of them is used.
    std::string line;
    for (int i = 1; i < argc; i++)
        if (i != at && i != at + 1)
            line += std::string(line.empty() ? "" : " ") + argv[i];
    if (!cmdline_parse(line.c_str()) || !logbook_request_reset(settings.journal_folder, axis)) {
        fprintf(out, "zendro: --reset-logbook takes az or el (and /P<folder> of the journal); nothing reset\n");
        return 2;
    }
    fprintf(out,
            "zendro: new service interval of %s asked for in %s/%s; the console takes it within a minute, "
            "or at its next start\n",
            axis, settings.journal_folder[0] ? settings.journal_folder : ".", LOGBOOK_FILE);
    return 0;
}

// The command line and the defaults of what it did not give; 0 when the
// command line is refused.
static int startup_settings(const char *line)
{
    if (!cmdline_parse(line)) {
        log_printf("MAIN: nacteni konfigurace neuspesne.\n");
        return 0;
    }
    cmdline_defaults();
    log_printf("MAIN: nacteni konfigurace uspesne.\n");
    return 1;
}

// The station page's users file, when there is one (or /U names one): without
// users the page stays read-only.
static void startup_users(void)
{
    char path[sizeof settings.users_file + 16];
    users_reset();
    if (!users_file_path(settings.users_file, path, sizeof path) && !settings.users_file[0])
        return;
    if (!users_crypto_init()) {
        log_printf("AUTH: knihovnu kryptografie nelze spustit, prihlaseni vypnuto.\n");
        return;
    }
    users_load(path);
}

// The configuration files: one that cannot be read only disables its feature.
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
    startup_users();
}

// Opening the link to the RCU2; 0 when the port cannot be opened.
static int startup_link(void)
{
    if (settings.device[0]) {
        // The path is the operator's text: a control character in it must not start a line of the log.
        char shown[sizeof settings.device];
        size_t i = 0;
        for (; settings.device[i] && i + 1 < sizeof shown; i++)
            shown[i] = (unsigned char)settings.device[i] < 0x20 ? '?' : settings.device[i];
        shown[i] = 0;
        log_printf("MAIN: init komunikace na zarizeni %s.\n", shown);
    } else {
        log_printf("MAIN: init komunikace na portu %d.\n", settings.port);
    }
    link_set_port(settings.port);
    link_set_device(settings.device);
    kom8b_set_address(0);
    if (!link_start()) {
        log_printf("MAIN: inicializace komunikace se nezdarila.\n");
        return 0;
    }
    startup.link_started = 1;
    log_printf("MAIN: inicializace komunikace uspesna.\n");
    return 1;
}

// The station page's TLS pair (/K), read and checked: a bad one ends start-up.
static int startup_tls(void)
{
    if (!settings.tls_files[0])
        return 1;
    std::string cert, key;
    char why[512];
    if (!http_tls_load(settings.tls_files, &cert, &key, why, sizeof why)) {
        log_printf("MAIN: soubory TLS stranky stanice /K nelze pouzit: %s.\n", why);
        return 0;
    }
    http_server_use_tls(cert.c_str(), key.c_str());
    return 1;
}

// The station page, when asked for: a server that cannot start is logged and
// the console runs on without it.
static void startup_station_page(void)
{
    // Commands from the page reach the station only while someone may log in.
    if (settings.page.given && users_count() > 0)
        http_command_open();
    if (settings.page.given && http_server_start(&settings.page, settings.journal_folder, settings.page_hosts)) {
        control_set_after_tick(http_snapshot_tick);
        control_set_after_tick_quiet(http_snapshot_quiet_ms);
    }
}

// The rotator's logbook, kept beside the journal from today on.
static void startup_logbook(void)
{
    struct tm local;
    int known = clock_local(&local);
    logbook_start(known ? logbook_day_of(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) : 0);
}

void startup_hangup(void)
{
    log_reopen();
    if (settings.tls_files[0])
        http_server_reload_tls(settings.tls_files);
}

int startup_begin(const char *line)
{
    ui_take_destroy_request();
    startup.link_started = 0;
    paths_init_program_folder();
    log_init();
    log_truncate();
    log_printf("ROTATOR-CONTROL: start programu.\n");
    notify_open();
    if (!startup_settings(line)) {
        startup_end(0);
        return 0;
    }
    startup_configuration();
    if (!startup_tls() || !startup_link()) {
        startup_end(0);
        return 0;
    }
    // The passes of earlier runs, and every pass from now on, beside the journal.
    passrep_start();
    tracking_set_record_hook(passrep_record);
    startup_logbook();
    // The worker's results are not examined: web reporting fails on its own.
    web_start();
    web_set_agent("Velkor ground station");
    web_connect();
    startup_station_page();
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
    notify_stopping();
    control_set_after_tick(nullptr);
    control_set_after_tick_quiet(nullptr);
    tracking_set_record_hook(nullptr);
    passrep_finish(clock_tick());
    logbook_finish();
    rotctl_server_close();
    http_server_stop();
    http_command_close();
    if (startup.link_started) {
        log_printf("MAIN: ukonceni komunikace.\n");
        link_stop();
        startup.link_started = 0;
    }
    log_printf("MAIN: konec programu.\n");
    log_close();
    return exit_code;
}

// The handler only writes the signal's number, which fits a byte.
static void startup_on_signal(int number)
{
    int saved = errno;
    char byte = (char)number;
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
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = startup_on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0 &&
           sigaction(SIGHUP, &action, nullptr) == 0;
}

int startup_signal_fd(void)
{
    return startup.signal_pipe[0];
}

int startup_take_signals(void)
{
    if (startup.signal_pipe[0] < 0)
        return 0;
    char bytes[64];
    int seen = 0;
    ssize_t n;
    while ((n = read(startup.signal_pipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; i++)
            seen |= bytes[i] == SIGHUP ? STARTUP_SIGNAL_HANGUP : STARTUP_SIGNAL_END;
    return seen;
}
