// The command-line parser: a cursor walks the options character by character,
// and every fault is logged as the MAIN: line the operator sees in Zendro.log.
#include "app/cmdline.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "app/log.h"
#include "app/station.h"

// A numeric option: its range and its two messages.
struct cmdline_number {
    char letter;
    int min, max;
    const char *not_a_number;
    const char *out_of_range;
};

static const cmdline_number cmdline_numbers[] = {
    {'C', 1, 99, "MAIN: Chybné určené sériového portu.\n", "MAIN: Chybná hodnota čísla sériového portu.\n"},
    {'H', 1, 999, "MAIN: Chybné určení hystereze antény.\n", "MAIN: Chybná hodnota hystereze antény.\n"},
    {'T', 1, 9999, "MAIN: Chybné určení timeoutu SAFE režimu.\n",
     "MAIN: Chybná hodnota timeoutu SAFE režimu.\n"},
};

enum { CMDLINE_NUMBERS = sizeof cmdline_numbers / sizeof cmdline_numbers[0] };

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

static void cmdline_store(char letter, long value)
{
    if (letter == 'C')
        settings.port = (uint8_t)value;
    else if (letter == 'H')
        settings.hysteresis = (uint16_t)value;
    else
        settings.safe_timeout = (uint16_t)value;
}

// Reads the value of /C, /H or /T at *cursor (just behind the letter); moves the
// cursor over the digits that follow directly, and nothing else.
static int cmdline_number_option(const cmdline_number *option, const char **cursor)
{
    long value = 0;
    if (!cmdline_read_number(*cursor, &value)) {
        log_printf("%s", option->not_a_number);
        return 0;
    }
    if (value < option->min || value > option->max) {
        log_printf("%s", option->out_of_range);
        return 0;
    }
    cmdline_store(option->letter, value);
    while (cmdline_is_digit(**cursor))
        (*cursor)++;
    return 1;
}

// Copies the text up to the next space into `out` of `size` bytes. A value that
// does not fit is refused whole: a cut path would name another folder or device.
static int cmdline_text_option(char letter, char *out, size_t size, const char **cursor)
{
    const char *start = *cursor;
    size_t n = strcspn(start, " ");
    *cursor = start + n;
    if (n >= size) {
        log_printf("MAIN: Příliš dlouhá hodnota parametru /%c (nejvýše %d znaků).\n", letter, (int)size - 1);
        return 0;
    }
    memcpy(out, start, n);
    out[n] = '\0';
    return 1;
}

// /R: a port, or an address and a port, up to the next space.
static int cmdline_listen_option(char letter, listen_address *out, const char **cursor)
{
    char text[DEVICE_PATH_SIZE];
    if (!cmdline_text_option(letter, text, sizeof text, cursor) || !listen_address_parse(text, out)) {
        log_printf("MAIN: Chybná hodnota parametru /%c (port, adresa:port nebo [IPv6]:port).\n", letter);
        return 0;
    }
    return 1;
}

// The option selected by `letter` at *cursor (behind the letter); -1 when the
// letter selects none.
static int cmdline_option(char letter, const char **cursor)
{
    for (int i = 0; i < CMDLINE_NUMBERS; i++)
        if (cmdline_numbers[i].letter == letter)
            return cmdline_number_option(&cmdline_numbers[i], cursor);
    if (letter == 'P')
        return cmdline_text_option(letter, settings.journal_folder, sizeof settings.journal_folder, cursor);
    if (letter == 'D')
        return cmdline_text_option(letter, settings.device, sizeof settings.device, cursor);
    if (letter == 'S')
        return cmdline_text_option(letter, settings.socket_path, sizeof settings.socket_path, cursor);
    if (letter == 'R')
        return cmdline_listen_option(letter, &settings.rotctl, cursor);
    return -1;
}

int cmdline_parse(const char *line)
{
    settings.port = 2;
    settings.journal_folder[0] = '\0';
    settings.device[0] = '\0';
    settings.socket_path[0] = '\0';
    settings.rotctl.given = 0;
    const char *cursor = line ? line : "";
    while (*cursor) {
        if (*cursor == ' ') {
            cursor++;
        } else if (*cursor == '/') {
            // A character after '/' that selects no option is met again below.
            cursor++;
            const char *behind = cursor + 1;
            int result = *cursor ? cmdline_option(cmdline_upper(*cursor), &behind) : -1;
            if (result == 0)
                return 0;
            if (result == 1)
                cursor = behind;
        } else {
            log_printf("MAIN: Chybný znak v parametrech programu.\n");
            cursor++;
        }
    }
    return 1;
}
