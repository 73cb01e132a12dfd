// The command-line parser: a cursor walks the options character by character,
// each option is a row of one table, and every fault is logged as the MAIN:
// line the operator sees in Zendro.log. The same rows print --help. A new
// option is one row; a new kind of value adds one reader beside cmdline_number
// and cmdline_text. An option may be selected by a letter ("/C3"), by a word
// ("--name", standing alone between spaces) or by both.
#include "app/cmdline.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "base/listen_address.h"
#include "base/log.h"
#include "base/station.h"
#include "page/http_host.h"

#ifndef ZENDRO_VERSION
#define ZENDRO_VERSION "0"
#endif

struct cmdline_option;

// Reads an option's value at *cursor (just behind its letter or word) into its
// setting and moves the cursor over what it took: 1 when read, 0 (logged) when
// refused.
typedef int (*cmdline_reader)(const cmdline_option *option, const char **cursor);

// What a number option knows beside its setting.
struct cmdline_number_kind {
    int min, max;  // its range
    int dflt;      // its default
    const char *default_note;  // logged when the default is taken; null: the default is there before parsing
    const char *not_a_number, *out_of_range;  // logged when the value is refused
};

struct cmdline_option {
    char letter;          // behind '/', in either case; 0 when only a word selects it
    const char *word;     // behind "--"; null when only a letter selects it
    cmdline_reader read;  // the value's kind; null for an information word
    void (*info)(FILE *out);  // an information word's text, which only a whole line selects
    void *setting;        // where the value is stored, and its size in bytes
    size_t size;
    cmdline_number_kind number;  // a number's range, default and messages
    const char *refused;  // an address's or a host list's message when it is refused
    const char *value;    // the value's name in --help ("<n>")
    const char *help;     // the --help text; {range} and {default} stand for the row's own
};

static int cmdline_number(const cmdline_option *option, const char **cursor);
static int cmdline_text(const cmdline_option *option, const char **cursor);
static int cmdline_flag(const cmdline_option *option, const char **cursor);
static int cmdline_address(const cmdline_option *option, const char **cursor);
static int cmdline_hosts(const cmdline_option *option, const char **cursor);
static void cmdline_help(FILE *out);
static void cmdline_version(FILE *out);

// One row of each kind.
template <typename T>
static constexpr cmdline_option cmdline_number_row(char letter, T *setting, cmdline_number_kind number,
                                                   const char *help)
{
    return {letter, nullptr, cmdline_number, nullptr, setting, sizeof *setting, number, nullptr, "<n>", help};
}

template <size_t N>
static constexpr cmdline_option cmdline_text_row(char letter, char (&setting)[N], const char *value,
                                                 const char *help)
{
    return {letter, nullptr, cmdline_text, nullptr, setting, N, {}, nullptr, value, help};
}

template <typename T>
static constexpr cmdline_option cmdline_flag_row(char letter, const char *word, T *setting, const char *help)
{
    return {letter, word, cmdline_flag, nullptr, setting, sizeof *setting, {}, nullptr, "", help};
}

static constexpr cmdline_option cmdline_address_row(char letter, listen_address *setting, const char *refused,
                                                    const char *help)
{
    return {letter, nullptr, cmdline_address, nullptr, setting, sizeof *setting, {}, refused, "<port>", help};
}

template <size_t N>
static constexpr cmdline_option cmdline_hosts_row(char letter, char (&setting)[N], const char *refused,
                                                  const char *help)
{
    return {letter, nullptr, cmdline_hosts, nullptr, setting, N, {}, refused, "<names>", help};
}

static constexpr cmdline_option cmdline_info_row(const char *word, void (*info)(FILE *out), const char *help)
{
    return {0, word, nullptr, info, nullptr, 0, {}, nullptr, "", help};
}

// In the order --help lists them.
static const cmdline_option cmdline_options[] = {
    cmdline_number_row('C', &settings.port,
                       {1, 99, 2, nullptr, "MAIN: Chybné určené sériového portu.\n",
                        "MAIN: Chybná hodnota čísla sériového portu.\n"},
                       "serial port COM<n> ({range}, device /dev/ttyS<n-1>); default {default}"),
    cmdline_text_row('D', settings.device, "<path>", "serial device, e.g. /dev/ttyUSB0; overrides /C"),
    cmdline_number_row('H', &settings.hysteresis,
                       {1, 999, 20, "MAIN: nastavuje se default hystereze anteny 2 stupne.\n",
                        "MAIN: Chybné určení hystereze antény.\n", "MAIN: Chybná hodnota hystereze antény.\n"},
                       "antenna hysteresis in tenths of a degree ({range}); default {default}"),
    cmdline_number_row('T', &settings.safe_timeout,
                       {1, 9999, 30, "MAIN: nastavuje se default timeout prechodu do SAFE na 30 sekund.\n",
                        "MAIN: Chybné určení timeoutu SAFE režimu.\n",
                        "MAIN: Chybná hodnota timeoutu SAFE režimu.\n"},
                       "safe-mode timeout in seconds ({range}); default {default}"),
    cmdline_text_row('P', settings.journal_folder, "<dir>",
                     "journal folder (no spaces); default the working directory"),
    cmdline_text_row('S', settings.socket_path, "<path>",
                     "tracking socket; default $XDG_RUNTIME_DIR/velkor-rotator-controller.sock, or "
                     "/tmp/velkor-rotator-controller-<uid>.sock without XDG_RUNTIME_DIR"),
    cmdline_flag_row('N', "headless", &settings.headless,
                     "no window, no display connection, automatic operation only; also --headless"),
    cmdline_address_row('W', &settings.page, "MAIN: Chybná adresa stránky stanice /W (port nebo adresa:port).\n",
                        "station page on http://127.0.0.1:<port>/ (read-only), or /W<address>:<port>; off "
                        "unless given"),
    cmdline_hosts_row('A', settings.page_hosts,
                      "MAIN: Chybná jména stránky stanice /A (jména nebo adresy bez portu, oddělená čárkou).\n",
                      "host names the station page also answers to (comma-separated, for a reverse proxy); "
                      "default only its address and localhost"),
    cmdline_text_row('U', settings.users_file, "<file>",
                     "the station page's users file; default Users.cfg in the configuration folders"),
    cmdline_text_row('K', settings.tls_files, "<files>",
                     "the station page over HTTPS: /K<certificate>,<key> (PEM files); SIGHUP reloads them"),
    cmdline_address_row('R', &settings.rotctl,
                        "MAIN: Chybná hodnota parametru /R (port, adresa:port nebo [IPv6]:port).\n",
                        "network rotator control (Hamlib NET rotctl protocol) on 127.0.0.1:<port>, or "
                        "/R<address>:<port>; off unless given"),
    cmdline_flag_row('L', nullptr, &settings.planned,
                     "planned pointing: hysteresis below the elevation limit too, waiting at the AOS point, and "
                     "the 0/360 turn planned; off unless given"),
    cmdline_number_row('V', &settings.rotator_speed,
                       {1, 600, 0, nullptr, "MAIN: Chybné určení rychlosti rotátoru /V.\n",
                        "MAIN: Chybná hodnota rychlosti rotátoru /V (1 až 600 desetin stupně za sekundu).\n"},
                       "rotator azimuth speed for /L in tenths of a degree a second ({range}); default learned "
                       "from its moves"),
    cmdline_number_row('M', &settings.service_starts,
                       {1, 999999, 0, nullptr, "MAIN: Chybné určení servisního intervalu /M.\n",
                        "MAIN: Chybná hodnota servisního intervalu /M (1 až 999999 rozjezdů).\n"},
                       "service interval: motor starts of an axis ({range}) after which the log and /metrics "
                       "say maintenance is due, until zendro --reset-logbook az|el; off unless given"),
    cmdline_info_row("help", cmdline_help, "this text"),
    cmdline_info_row("version", cmdline_version, "the version"),
};

enum { CMDLINE_OPTIONS = sizeof cmdline_options / sizeof cmdline_options[0] };

static const char CMDLINE_USAGE_HEAD[] =
    "Usage: zendro [options]\n"
    "Operator console of the ground station: drives the antenna rotator through the RCU2.\n"
    "\n"
    "Options (letters in either case, the value directly behind the letter):\n";

static const char CMDLINE_USAGE_TAIL[] =
    "\n"
    "ElevationLimit.cfg and WebReport.cfg are each read from the first folder that holds it:\n"
    "the program's folder, $XDG_CONFIG_HOME/zendro (~/.config/zendro), /etc/zendro.\n"
    "Zendro.log is written to the working directory.\n";

static int cmdline_is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static int cmdline_is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static char cmdline_upper(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

static void cmdline_store(const cmdline_option *option, long value)
{
    if (option->size == sizeof(uint8_t))
        *(uint8_t *)option->setting = (uint8_t)value;
    else if (option->size == sizeof(uint16_t))
        *(uint16_t *)option->setting = (uint16_t)value;
    else
        *(int *)option->setting = (int)value;
}

static long cmdline_stored(const cmdline_option *option)
{
    if (option->size == sizeof(uint8_t))
        return *(const uint8_t *)option->setting;
    if (option->size == sizeof(uint16_t))
        return *(const uint16_t *)option->setting;
    return *(const int *)option->setting;
}

// A "%d" conversion at `text`: white space, an optional sign, digits. A value
// beyond what any option accepts saturates, so it is reported as out of range
// rather than wrapping into range. 0 when no digit follows.
static int cmdline_read_number(const char *text, long *value)
{
    while (cmdline_is_space(*text))
        text++;
    int negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    if (!cmdline_is_digit(*text))
        return 0;
    long v = 0;
    for (; cmdline_is_digit(*text); text++)
        if (v < 1000000)
            v = v * 10 + (*text - '0');
    *value = negative ? -v : v;
    return 1;
}

// A number in the row's range; the cursor moves over the digits that follow
// directly, and nothing else.
static int cmdline_number(const cmdline_option *option, const char **cursor)
{
    long value = 0;
    if (!cmdline_read_number(*cursor, &value)) {
        log_printf("%s", option->number.not_a_number);
        return 0;
    }
    if (value < option->number.min || value > option->number.max) {
        log_printf("%s", option->number.out_of_range);
        return 0;
    }
    cmdline_store(option, value);
    while (cmdline_is_digit(**cursor))
        (*cursor)++;
    return 1;
}

// The text up to the next space. A value that does not fit is refused whole: a
// cut path would name another folder or device.
static int cmdline_text(const cmdline_option *option, const char **cursor)
{
    const char *start = *cursor;
    size_t n = strcspn(start, " ");
    *cursor = start + n;
    if (n >= option->size) {
        log_printf("MAIN: Příliš dlouhá hodnota parametru /%c (nejvýše %d znaků).\n", option->letter,
                   (int)option->size - 1);
        return 0;
    }
    memcpy(option->setting, start, n);
    ((char *)option->setting)[n] = '\0';
    return 1;
}

// A switch takes no value: its letter or word alone turns it on.
static int cmdline_flag(const cmdline_option *option, const char **)
{
    cmdline_store(option, 1);
    return 1;
}

// A listening address, "<port>" or "<address>:<port>", read as a text of its
// own bound and then checked, into the row's listen_address; its server is on
// once it is read.
static int cmdline_address(const cmdline_option *option, const char **cursor)
{
    char value[LISTEN_TEXT_SIZE + 8];
    cmdline_option text = *option;
    text.setting = value;
    text.size = sizeof value;
    if (!cmdline_text(&text, cursor))
        return 0;
    if (!listen_address_parse(value, (listen_address *)option->setting)) {
        log_printf("%s", option->refused);
        return 0;
    }
    return 1;
}

// The station page's further host names, a text up to the next space that
// http_host_names_valid accepts.
static int cmdline_hosts(const cmdline_option *option, const char **cursor)
{
    if (!cmdline_text(option, cursor))
        return 0;
    if (!http_host_names_valid((const char *)option->setting)) {
        log_printf("%s", option->refused);
        return 0;
    }
    return 1;
}

static const cmdline_option *cmdline_by_letter(char letter)
{
    for (int i = 0; i < CMDLINE_OPTIONS; i++)
        if (cmdline_options[i].letter == letter && cmdline_options[i].read)
            return &cmdline_options[i];
    return nullptr;
}

// The option whose word ("--" and its name, up to a space or the end) stands
// at `text`, of those that `read` has (null: of the information words); null
// when none. *behind is where the word ends.
static const cmdline_option *cmdline_by_word(const char *text, int readable, const char **behind)
{
    if (text[0] != '-' || text[1] != '-')
        return nullptr;
    size_t n = strcspn(text + 2, " ");
    for (int i = 0; i < CMDLINE_OPTIONS; i++) {
        const cmdline_option *option = &cmdline_options[i];
        if (option->word && (option->read != nullptr) == readable && strlen(option->word) == n &&
            memcmp(option->word, text + 2, n) == 0) {
            *behind = text + 2 + n;
            return option;
        }
    }
    return nullptr;
}

static void cmdline_start(void)
{
    for (int i = 0; i < CMDLINE_OPTIONS; i++) {
        const cmdline_option *option = &cmdline_options[i];
        if (option->read == cmdline_number)
            cmdline_store(option, option->number.default_note ? 0 : option->number.dflt);
        else if (option->read == cmdline_flag)
            cmdline_store(option, 0);
        else if (option->read == cmdline_text || option->read == cmdline_hosts)
            ((char *)option->setting)[0] = '\0';
        else if (option->read == cmdline_address)
            ((listen_address *)option->setting)->given = 0;
    }
}

// The option at *cursor (a '/' or a word), read and passed over: 1 when read,
// 0 when refused, -1 when nothing there selects an option (the cursor is then
// behind the '/', or where it was).
static int cmdline_option_at(const char **cursor)
{
    const char *behind = *cursor;
    const cmdline_option *option = cmdline_by_word(*cursor, 1, &behind);
    if (!option && **cursor == '/') {
        (*cursor)++;
        // A character after '/' that selects no option is met again by the caller.
        option = **cursor ? cmdline_by_letter(cmdline_upper(**cursor)) : nullptr;
        behind = *cursor + 1;
    }
    if (!option)
        return -1;
    if (!option->read(option, &behind))
        return 0;
    *cursor = behind;
    return 1;
}

int cmdline_parse(const char *line)
{
    cmdline_start();
    const char *cursor = line ? line : "";
    while (*cursor) {
        if (*cursor == ' ') {
            cursor++;
            continue;
        }
        const char *at = cursor;
        int result = cmdline_option_at(&cursor);
        if (result == 0)
            return 0;
        if (result < 0 && cursor == at) {
            log_printf("MAIN: Chybný znak v parametrech programu.\n");
            cursor++;
        }
    }
    return 1;
}

void cmdline_defaults(void)
{
    for (int i = 0; i < CMDLINE_OPTIONS; i++) {
        const cmdline_option *option = &cmdline_options[i];
        if (option->read == cmdline_number && option->number.default_note && cmdline_stored(option) == 0) {
            log_printf("%s", option->number.default_note);
            cmdline_store(option, option->number.dflt);
        }
    }
}

// A row's help text with {range} and {default} filled in.
static void cmdline_print_text(const cmdline_option *option, FILE *out)
{
    for (const char *p = option->help; *p;) {
        if (strncmp(p, "{range}", 7) == 0) {
            fprintf(out, "%d to %d", option->number.min, option->number.max);
            p += 7;
        } else if (strncmp(p, "{default}", 9) == 0) {
            fprintf(out, "%d", option->number.dflt);
            p += 9;
        } else {
            fputc(*p++, out);
        }
    }
}

static void cmdline_help(FILE *out)
{
    fputs(CMDLINE_USAGE_HEAD, out);
    for (int i = 0; i < CMDLINE_OPTIONS; i++) {
        const cmdline_option *option = &cmdline_options[i];
        char name[32];
        if (option->letter)
            snprintf(name, sizeof name, "/%c%s", option->letter, option->value);
        else
            snprintf(name, sizeof name, "--%s%s", option->word, option->value);
        fprintf(out, "  %-9s ", name);
        cmdline_print_text(option, out);
        fputc('\n', out);
    }
    fputs(CMDLINE_USAGE_TAIL, out);
}

static void cmdline_version(FILE *out)
{
    fputs("zendro " ZENDRO_VERSION "\n", out);
}

int cmdline_info(const char *line, FILE *out)
{
    const char *behind = nullptr;
    const cmdline_option *option = line ? cmdline_by_word(line, 0, &behind) : nullptr;
    if (!option || *behind)
        return 0;
    option->info(out);
    fflush(out);
    return 1;
}
