// The texts of the status list: one table row per line of each page, with its
// name, the format of its value, the station values behind it and when it is shown.
#include "console/status_pages.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "base/station_field.h"
#include "base/tenths.h"

namespace {

// Turns a page and row number into a name and a value text, driven by one constant table that ties
// each row to its format, station fields and display condition. The value path finds the entry,
// checks its condition, then its limit, and expands the format piece by piece from values read at
// that moment. Names of ranged rows are made on first demand and kept. The value buffer and the
// name cache share one static object without a lock, so calls must not overlap, and a value text
// needed past the next status_row_value call must be copied.
enum status_show : uint8_t {
    SHOW_ALWAYS,
    SHOW_VALID,    // only while a status block is fresh
    SHOW_COUNTED,  // once the first status block has set the switch counts
};

// The conversion letter in the row's format picks the printing path; the kind is consulted only
// for %s, where it separates ON/OFF from history text. Format and argument kind must therefore
// agree in each table entry.
enum status_arg_kind : uint8_t {
    ARG_INT,     // the value, for a %d
    ARG_SCALED,  // the value divided by `divisor`, for a %.Nf
    ARG_ONOFF,   // "ON" or "OFF", for a %s
    ARG_HIST,    // a history value: "N/A", "???" or tenths, for a %s
};

struct status_arg {
    station_field field;
    uint16_t divisor;
    uint8_t kind;  // enum status_arg_kind
};

// Raise this before giving a row more conversions: one beyond the last argument prints nothing.
enum { STATUS_ARGS = 4 };

// Rows `first` to `last` of one entry read element row - first of array values;
// their names are the entry's name with the row number put in.
struct status_row {
    // Both ends are inclusive, and an ordinary row has first equal to last. That equality also
    // decides whether `name` is plain text or a format for the row number.
    uint8_t page, first, last;
    uint8_t show;  // enum status_show
    const char *name;
    const char *format;  // %d, %.Nf, %s and %% only; every %d is printed 64 bits wide
    // Compared with the raw station value, before any divisor is applied.
    int64_t limit;       // a first value above it shows `over_text` instead
    const char *over_text;
    status_arg args[STATUS_ARGS];
};

// No int64_t is greater than this, so the comparison can never be true for a row without a limit.
const int64_t NO_LIMIT = INT64_MAX;

#define INT(name) status_arg{STATION_FIELD(name), 1, ARG_INT}
#define SCALED(name, div) status_arg{STATION_FIELD(name), div, ARG_SCALED}
#define ONOFF(name) status_arg{STATION_FIELD(name), 1, ARG_ONOFF}
#define HIST(name) status_arg{STATION_FIELD(name), 10, ARG_HIST}
#define COMBINED(kind) status_arg{STATION_COMBINED(kind), 1, ARG_INT}
#define ROW(page, row, show, name, format, ...) \
    status_row{page, row, row, show, name, format, NO_LIMIT, nullptr, {__VA_ARGS__}}
// Such a row takes a single argument, which is both tested against the limit and printed, and it
// is shown only while the status block is valid.
#define ROW_OVER(page, row, name, limit, text, format, arg) \
    status_row{page, row, row, SHOW_VALID, name, format, limit, text, {arg}}

// The lookup takes the first entry that matches, so ranges within a page must not overlap. Page
// lengths are worked out from the largest `last`, so a new row needs no count changed elsewhere,
// but its number must stay below STATUS_ROWS because ranged names are stored by row.
const status_row status_rows[] = {
    ROW(0, 0, SHOW_VALID, "Stav algoritmu RCU2", "%d", INT(rcu2.algorithm_state)),
    ROW(0, 1, SHOW_VALID, "Venkovní teplota", "%.1f °", SCALED(sensors.temperature_tenths_c, 10)),
    ROW(0, 2, SHOW_VALID, "Teplota CPU RCU-2", "%.1f °C", SCALED(sensors.cpu_temperature_tenths_c, 10)),
    ROW(0, 3, SHOW_VALID, "Rychlost větru", "%.1f m/s", SCALED(sensors.wind_tenths_mps, 10)),
    ROW(0, 4, SHOW_VALID, "Směr větru", "%d °", INT(sensors.wind_direction_deg)),
    ROW(0, 5, SHOW_VALID, "Teplota uvnitř stanice", "%.1f °C", SCALED(sensors.indoor_temperature_tenths_c, 10)),
    ROW(0, 6, SHOW_VALID, "Vlhkost uvnitř stanice", "%d%%  r.v.", INT(sensors.humidity_percent)),
    ROW(0, 7, SHOW_VALID, "Napětí jádra CPU RCU-2", "%.3f V", SCALED(sensors.cpu_voltage_mv, 1000)),
    ROW_OVER(0, 8, "Aktuálně měřené PSV", 999, "neměří se", "%.2f", SCALED(transceiver.vswr_x100, 100)),
    ROW(0, 9, SHOW_VALID, "Binární výstupy rotátoru", "A(+):%s A(-):%s E(+):%s E(-):%s",
        ONOFF(antenna.output_az_plus), ONOFF(antenna.output_az_minus), ONOFF(antenna.output_el_plus), ONOFF(antenna.output_el_minus)),
    ROW(0, 10, SHOW_COUNTED, "Počet sepnutí výstupů AZ", "(+):%d  (-):%d", INT(antenna.starts_az_plus), INT(antenna.starts_az_minus)),
    ROW(0, 11, SHOW_COUNTED, "Počet sepnutí výstupů EL", "(+):%d  (-):%d", INT(antenna.starts_el_plus), INT(antenna.starts_el_minus)),
    ROW(0, 12, SHOW_VALID, "Celkem odesláno paketů RTX", "%d", INT(transceiver.packets_sent)),
    ROW(0, 13, SHOW_VALID, "Celkem timeoutů PTT RTX", "%d", INT(transceiver.ptt_timeouts)),
    ROW(0, 14, SHOW_VALID, "Celkový čas vysílání", "%d hodin %d minut %d sekund", INT(transceiver.transmit_hours),
        INT(transceiver.transmit_minutes), INT(transceiver.transmit_seconds)),
    ROW_OVER(0, 15, "Nejhorší PSV ve dnešním dni", 999, "ještě nezměřeno", "%.2f", SCALED(transceiver.vswr_max_x100, 100)),

    ROW(1, 0, SHOW_ALWAYS, "Celkem odesláno rámců z PC", "%d", INT(link.requests_sent)),
    ROW(1, 1, SHOW_ALWAYS, "Celkem přijato rámců do PC", "%d", INT(link.responses_received)),
    ROW(1, 2, SHOW_VALID, "Celkem přijatých rámců RCU2", "%d", COMBINED(FIELD_REC_FRAM)),
    ROW(1, 3, SHOW_VALID, "Celkem odeslaných rámců RCU2", "%d", COMBINED(FIELD_SND_FRAM)),
    ROW(1, 4, SHOW_ALWAYS, "Celkem odesláno bajtů z PC", "%d", COMBINED(FIELD_TX_BYTES)),
    ROW(1, 5, SHOW_ALWAYS, "Celkem přijato bajtů z PC", "%d", COMBINED(FIELD_RX_BYTES)),
    ROW(1, 6, SHOW_VALID, "Celkem chyb komunikace v RCU2", "%d", COMBINED(FIELD_ERR_FRAM)),
    ROW(1, 7, SHOW_VALID, "Chyba RCU#1: timeout rámce", "%d", INT(rcu2.timeout_errors)),
    ROW(1, 8, SHOW_VALID, "Chyba RCU#2: chybný SYNC1", "%d", INT(rcu2.sync1_errors)),
    ROW(1, 9, SHOW_VALID, "Chyba RCU#3: chybná adresa", "%d", INT(rcu2.address_errors)),
    ROW(1, 10, SHOW_VALID, "Chyba RCU#4: chybný CHSUM", "%d", INT(rcu2.checksum_errors)),
    ROW(1, 11, SHOW_VALID, "Chyba RCU#5: chybný SYNC2", "%d", INT(rcu2.sync2_errors)),
    ROW(1, 12, SHOW_ALWAYS, "Timeoutů odpovědi od RCU2", "%d", INT(link.timeouts)),
    ROW(1, 13, SHOW_ALWAYS, "Resetů komunikace KOM8B", "%d", INT(link.restarts)),

    ROW(2, 0, SHOW_VALID, "ADC hodnota napětí CPU", "%d", INT(sensors.cpu_voltage_raw)),
    ROW(2, 1, SHOW_VALID, "ADC hodnota teploty CPU", "%d", INT(sensors.cpu_temperature_raw)),
    ROW(2, 2, SHOW_VALID, "ADC hodnota venkovní teploty", "%d", INT(sensors.temperature_raw)),
    ROW(2, 3, SHOW_VALID, "ADC hodnota anemometru", "%d", INT(sensors.wind_raw)),
    ROW(2, 4, SHOW_VALID, "ADC hodnota směru větru", "%d", INT(sensors.wind_direction_raw)),
    ROW_OVER(2, 5, "ADC hodnota měření PSV", 4094, "nezměřeno", "%d", INT(transceiver.vswr_raw)),
    ROW(2, 6, SHOW_VALID, "ADC hodnota vnitřní teploty", "%d", INT(sensors.indoor_temperature_raw)),
    ROW(2, 7, SHOW_VALID, "ADC hodnota vlhkosti", "%d", INT(sensors.humidity_raw)),
    ROW(2, 8, SHOW_VALID, "Čítač provedených měření AIN1", "%d", INT(sensors.analog_counts_0)),
    ROW(2, 9, SHOW_VALID, "Čítač provedených měření AIN2", "%d", INT(sensors.analog_counts_1)),
    ROW(2, 10, SHOW_VALID, "Čítač provedených měření AIN3", "%d", INT(sensors.analog_counts_2)),
    ROW(2, 11, SHOW_VALID, "Čítač provedených měření AIN4", "%d", INT(sensors.analog_counts_3)),
    ROW(2, 12, SHOW_VALID, "Čítač provedených měření AIN5", "%d", INT(sensors.analog_counts_4)),
    ROW(2, 13, SHOW_VALID, "Čítač provedených měření AIN6", "%d", INT(sensors.analog_counts_5)),
    ROW(2, 14, SHOW_VALID, "Čítač provedených měření AIN7", "%d", INT(sensors.analog_counts_6)),
    ROW(2, 15, SHOW_VALID, "Čítač provedených měření AIN8", "%d", INT(sensors.analog_counts_7)),

    ROW(3, 0, SHOW_VALID, "Obrátka algoritmu RCU2", "%d cyklů/s", INT(rcu2.algorithm_cps)),
    ROW(3, 1, SHOW_VALID, "Celkem cyklů algoritmu", "%d cyklů", COMBINED(FIELD_ALG_TOTAL)),
    ROW(3, 2, SHOW_VALID, "Obrátka hlavní smyčky", "%d cyklů/s", INT(rcu2.loop_cps)),
    // The RCU2 counts its cycle times in 1/48 microsecond.
    ROW(3, 3, SHOW_VALID, "Nejdelší cyklus za 5s", "%.1f mikrosekund (stav %d)", SCALED(rcu2.longest_loop_48th_us, 48),
        INT(rcu2.longest_loop_state)),
    ROW(3, 4, SHOW_VALID, "Nejkratší cyklus za 5s", "%.1f mikrosekund", SCALED(rcu2.shortest_loop_48th_us, 48)),
    ROW(3, 5, SHOW_VALID, "Doba provozu RCU2", "%d dní %d hodin %d minut %.1f sekund", INT(rcu2.uptime_days),
        INT(rcu2.uptime_hours), INT(rcu2.uptime_minutes), SCALED(rcu2.uptime_tenths_s, 10)),

    ROW(4, 0, SHOW_ALWAYS, "Index stahování dat historie", "%d", INT(history.poll_index)),
    status_row{4, 1, HISTORY_HOURS, SHOW_ALWAYS, "T-%d hod", "Tmin=%s, Tmax=%s, WINDmin=%s, WINDmax=%s",
               NO_LIMIT, nullptr,
               {HIST(history.temperature_min_tenths_c), HIST(history.temperature_max_tenths_c), HIST(history.wind_min_tenths_mps), HIST(history.wind_max_tenths_mps)}},
};

#undef INT
#undef SCALED
#undef ONOFF
#undef HIST
#undef COMBINED
#undef ROW
#undef ROW_OVER

const char NOT_AVAILABLE[] = "není k dispozici";
const char UNUSED_ROW[] = " ";
const char UNKNOWN_PAGE[] = "????";

enum { NAME_SIZE = 64 };

struct status_module {
    char value[STATUS_VALUE_SIZE];
    // Names of ranged rows, made once from their entry's name.
    char names[STATUS_PAGES][STATUS_ROWS][NAME_SIZE];
    // Starts false because the object has static storage. The names depend only on the constant
    // table, so they never need making again.
    bool names_made;
};

status_module status;

}  // namespace

static const status_row *status_find(int page, int row)
{
    // A row outside the page's entries, negative ones included, matches nothing and gives null;
    // callers treat that as an unused row.
    for (const status_row &r : status_rows)
        if (r.page == page && row >= r.first && row <= r.last)
            return &r;
    return nullptr;
}

static bool status_shown(const status_row *r)
{
    switch (r->show) {
    case SHOW_VALID:
        // The control cycle clears this flag when no status answer has come for more than 5000 ms,
        // so the row then falls back to the not-available text.
        return station.link.status_valid != 0;
    case SHOW_COUNTED:
        // Independent of status_valid: the counts stay visible when the status block has aged.
        return station.antenna.starts_unset == 0;
    }
    return true;
}

const char *status_row_name(int page, int row)
{
    if (page < 0 || page >= STATUS_PAGES)
        return UNKNOWN_PAGE;
    const status_row *r = status_find(page, row);
    if (!r)
        return UNUSED_ROW;
    // A single row's name is returned as it stands, never passed through snprintf, so only ranged
    // names may contain a conversion.
    if (r->first == r->last)
        return r->name;
    // The first request for any ranged name makes them all. Row 3 of page 4 becomes "T-3 hod";
    // single-row entries are skipped by the loop condition. Later calls return pointers into the
    // same texts, which are not rewritten.
    if (!status.names_made) {
        for (const status_row &e : status_rows)
            for (int n = e.first; e.first != e.last && n <= e.last; n++)
                snprintf(status.names[e.page][n], NAME_SIZE, e.name, n);
        status.names_made = true;
    }
    // Both indexes are in bounds here: the page was checked above, and the row lies within a table
    // entry.
    return status.names[page][row];
}

int status_page_rows(int page)
{
    if (page < 0 || page >= STATUS_PAGES)
        return STATUS_ROWS;
    int rows = 0;
    // Gaps below the last row count too. Page 3 ends at row 5, so it gives 6.
    for (const status_row &r : status_rows)
        if (r.page == page && r.last + 1 > rows)
            rows = r.last + 1;
    return rows;
}

// Appends `text` to the value buffer, cutting it at the buffer's end.
static void status_append(size_t *len, const char *text, size_t n)
{
    // *len never exceeds STATUS_VALUE_SIZE - 1, which keeps this unsigned subtraction from
    // wrapping. With 195 characters in the 200-byte buffer, 4 more fit and the last byte is left
    // for the terminator.
    size_t room = STATUS_VALUE_SIZE - 1 - *len;
    if (n > room)
        n = room;
    memcpy(status.value + *len, text, n);
    *len += n;
    status.value[*len] = 0;
}

static const char *status_hist_text(int64_t v, char *out, size_t size)
{
    // The two marker values must be tested before the number is formatted, or they would appear as
    // measurements. The result is either a constant or `out`, so it is valid no longer than the
    // caller's buffer.
    if (v == HIST_NOT_AVAILABLE)
        return "N/A";
    if (v == HIST_NOT_RECEIVED)
        return "???";
    tenths_text(out, size, v);
    return out;
}

// Prints one argument for the conversion `spec` ("%" flags/width/precision,
// `conv` its letter) into `out`.
static void status_print_arg(char *out, size_t size, const char *spec, size_t spec_len, char conv,
                             const status_arg *arg, int index)
{
    char fmt[24];
    char text[32];
    int64_t v = field_read(arg->field, index);
    // Bounds the rebuilt format: at most 8 characters, "lld" and the terminator take 12 of the 24
    // bytes in fmt.
    if (spec_len > 8)
        spec_len = 8;
    if (conv == 'd') {
        // The copied part stops before the letter, so "%d" becomes "%lld", matching the 64-bit
        // value passed next.
        snprintf(fmt, sizeof fmt, "%.*slld", (int)spec_len, spec);
        snprintf(out, size, fmt, (long long)v);
    } else if (conv == 'f') {
        snprintf(fmt, sizeof fmt, "%.*sf", (int)spec_len, spec);
        // For "%.1f" with divisor 10, a raw 123 prints as "12.3". A zero divisor counts as 1, and
        // the cast to double keeps the fraction.
        snprintf(out, size, fmt, (double)v / (arg->divisor ? arg->divisor : 1));
    } else if (arg->kind == ARG_ONOFF) {
        snprintf(out, size, "%s", v ? "ON" : "OFF");
    } else {
        // The history text may live in the local `text`, so it is copied to `out` before this
        // function returns.
        snprintf(out, size, "%s", status_hist_text(v, text, sizeof text));
    }
}

// Expands the row's format with its arguments, one conversion at a time, so
// each argument is printed with its own type and the buffer cannot overflow.
static void status_format(const status_row *r, int index)
{
    size_t len = 0;
    int next = 0;
    const char *p = r->format;
    status.value[0] = 0;
    while (*p) {
        const char *pct = strchr(p, '%');
        if (!pct) {
            status_append(&len, p, strlen(p));
            break;
        }
        status_append(&len, p, (size_t)(pct - p));
        // A doubled percent sign uses up no argument: "%d%%  r.v." with 45 gives "45%  r.v.".
        if (pct[1] == '%') {
            status_append(&len, "%", 1);
            p = pct + 2;
            continue;
        }
        // Counts the percent sign and the characters up to the letter: 3 for "%.1f", 1 for "%s".
        size_t spec_len = 1 + strspn(pct + 1, "0123456789.-+ ");
        char conv = pct[spec_len];
        // An unsupported letter, or a format ending in a lone percent sign, stops the expansion;
        // the text built so far stays.
        if (conv != 'd' && conv != 'f' && conv != 's')
            break;
        // Arguments are taken strictly in format order, so reordering a row's conversions means
        // reordering its arguments too.
        if (next < STATUS_ARGS) {
            char piece[64];
            status_print_arg(piece, sizeof piece, pct, spec_len, conv, &r->args[next++], index);
            status_append(&len, piece, strlen(piece));
        }
        p = pct + spec_len + 1;
    }
}

const char *status_row_value(int page, int row)
{
    // Set first so that the unknown-page and hidden-row returns below need no text of their own.
    snprintf(status.value, sizeof status.value, "%s", NOT_AVAILABLE);
    if (page < 0 || page >= STATUS_PAGES)
        return status.value;
    const status_row *r = status_find(page, row);
    // Tested before the display condition, which needs an entry; an unused row reads as blank even
    // when the status block is stale.
    if (!r) {
        snprintf(status.value, sizeof status.value, "%s", UNUSED_ROW);
        return status.value;
    }
    if (!status_shown(r))
        return status.value;
    // The first argument alone decides. With limit 999 and divisor 100, a raw 999 still prints
    // "9.99", while 1000 shows the replacement text. The index counts from the entry's first row,
    // so row 1 of the history page reads element 0.
    if (r->over_text && field_read(r->args[0].field, row - r->first) > r->limit)
        snprintf(status.value, sizeof status.value, "%s", r->over_text);
    else
        status_format(r, row - r->first);
    return status.value;
}
