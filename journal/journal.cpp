// The daily DBF journal: a day's dBase III file is created whole with 1440
// preformatted minute records, and every minute the station state is written
// into its minute's slot, the file opened and closed each time so that other
// programs can read it between writes. Runs on the user-interface thread.
#include "journal/journal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "base/station_field.h"

namespace {

enum journal_source : uint8_t {
    FROM_DATE,    // YYYYMMDD of the record's time
    FROM_TIME,    // HH:MM:00
    FROM_NAME,    // tracking.satellite_name, cut to the column
    FROM_POLAR,   // "RHCP" or "LHCP"
    FROM_NUMBER,  // field x mul / div, right-aligned
};

struct journal_column {
    const char *name;
    char type;
    uint8_t length;
    uint8_t decimals;
    uint8_t source;  // enum journal_source
    station_field field;
    uint8_t mul, div;
};

// Each row names its column as the file does and, for a number, the station
// value it holds.
#define TEXT(column, type, length, decimals, source) \
    journal_column{column, type, length, decimals, source, STATION_COMBINED(FIELD_NONE), 1, 1}
#define NUM(column, member, length, decimals) \
    journal_column{column, 'N', length, decimals, FROM_NUMBER, STATION_FIELD(member), 1, 1}
#define SCALED(column, member, length, decimals, mul, div) \
    journal_column{column, 'N', length, decimals, FROM_NUMBER, STATION_FIELD(member), mul, div}
#define JOINED(column, length, decimals, kind) \
    journal_column{column, 'N', length, decimals, FROM_NUMBER, STATION_COMBINED(kind), 1, 1}

// The columns in file order; the header's descriptors and every record are
// written from this one table.
constexpr journal_column journal_columns[JOURNAL_COLUMNS] = {
    TEXT("DATUM", 'D', 8, 0, FROM_DATE),
    TEXT("CAS", 'C', 8, 0, FROM_TIME),
    // A character column carries no decimal count: readers that follow the
    // common extension take it as the high byte of the length and would read
    // this column as 268 characters, misaligning every record after it.
    TEXT("SATNAME", 'C', 12, 0, FROM_NAME),
    NUM("AZIM", antenna.azimuth_tenths, 6, 1),
    NUM("ELEV", antenna.elevation_tenths, 6, 1),
    NUM("ZAD_AZIM", antenna.wanted_azimuth_tenths, 6, 1),
    NUM("ZAD_ELEV", antenna.wanted_elevation_tenths, 6, 1),
    // The manual target is kept in whole degrees; every angle column holds tenths.
    SCALED("MAN_AZIM", manual.azimuth_deg, 6, 1, 10, 1),
    SCALED("MAN_ELEV", manual.elevation_deg, 6, 1, 10, 1),
    NUM("AUTO_AZIM", target.azimuth_tenths, 6, 1),
    NUM("AUTO_ELEV", target.elevation_tenths, 6, 1),
    NUM("ADC_AZIM", antenna.azimuth_adc, 5, 0),
    NUM("ADC_ELEV", antenna.elevation_adc, 5, 0),
    NUM("STAV_AZIM", antenna.azimuth_state, 3, 0),
    NUM("STAV_ELEV", antenna.elevation_state, 3, 0),
    NUM("TIMER_AZ", antenna.azimuth_timer, 3, 0),
    NUM("TIMER_EL", antenna.elevation_timer, 3, 0),
    NUM("RTX_STAV", transceiver.switch_state, 3, 0),
    NUM("RTX_HI", transceiver.upper_switch, 1, 0),
    NUM("RTX_LO", transceiver.lower_switch, 1, 0),
    NUM("RTX_PA", transceiver.power_amplifier, 1, 0),
    NUM("RTX_PTT", transceiver.ptt_output, 1, 0),
    NUM("RTX_TIMER", transceiver.switch_timer, 3, 0),
    TEXT("POLAR", 'C', 4, 0, FROM_POLAR),
    NUM("CURR_PSV", transceiver.vswr_x100, 6, 2),
    NUM("PSV_MAX", transceiver.vswr_max_x100, 6, 2),
    NUM("RCU_STAV", rcu2.algorithm_state, 3, 0),
    NUM("NAP_CPU", sensors.cpu_voltage_mv, 6, 3),
    NUM("TEP_CPU", sensors.cpu_temperature_tenths_c, 6, 1),
    NUM("TEPLOTA", sensors.temperature_tenths_c, 6, 1),
    NUM("WIND", sensors.wind_tenths_mps, 6, 1),
    NUM("WINDDIR", sensors.wind_direction_deg, 6, 0),
    NUM("TEPL_INT", sensors.indoor_temperature_tenths_c, 6, 0),  // tenths of a degree, although the decimal count says 0
    NUM("HUMIDITY", sensors.humidity_percent, 6, 0),
    NUM("NAP_FYZ", sensors.cpu_voltage_raw, 6, 0),
    NUM("TCPU_FYZ", sensors.cpu_temperature_raw, 6, 0),
    NUM("TEMP_FYZ", sensors.temperature_raw, 6, 0),
    NUM("WIND_FYZ", sensors.wind_raw, 6, 0),
    NUM("WDIR_FYZ", sensors.wind_direction_raw, 6, 0),
    NUM("PSV_FYZ", transceiver.vswr_raw, 6, 0),
    NUM("OUT_AZP", antenna.output_az_plus, 1, 0),
    NUM("OUT_AZM", antenna.output_az_minus, 1, 0),
    NUM("OUT_ELP", antenna.output_el_plus, 1, 0),
    NUM("OUT_ELM", antenna.output_el_minus, 1, 0),
    NUM("SW_AZP", antenna.starts_az_plus, 8, 0),
    NUM("SW_AZM", antenna.starts_az_minus, 8, 0),
    NUM("SW_ELP", antenna.starts_el_plus, 8, 0),
    NUM("SW_ELM", antenna.starts_el_minus, 8, 0),
    NUM("TOTAL_TX", transceiver.packets_sent, 8, 0),
    NUM("TX_ERROR", transceiver.ptt_timeouts, 8, 0),
    JOINED("TX_TIME", 8, 0, FIELD_TX_SECONDS),
    NUM("K8PC_TX", link.requests_sent, 9, 0),
    NUM("K8PC_RX", link.responses_received, 9, 0),
    JOINED("K8PC_TXB", 9, 0, FIELD_TX_BYTES),
    JOINED("K8PC_RXB", 9, 0, FIELD_RX_BYTES),
    NUM("K8PC_TO", link.timeouts, 9, 0),
    NUM("K8PC_RES", link.restarts, 9, 0),
    JOINED("REC_FRAM", 9, 0, FIELD_REC_FRAM),
    JOINED("SND_FRAM", 9, 0, FIELD_SND_FRAM),
    JOINED("ERR_FRAM", 9, 0, FIELD_ERR_FRAM),
    NUM("ERR_01", rcu2.timeout_errors, 6, 0),
    NUM("ERR_02", rcu2.sync1_errors, 6, 0),
    NUM("ERR_03", rcu2.address_errors, 6, 0),
    NUM("ERR_04", rcu2.checksum_errors, 6, 0),
    NUM("ERR_05", rcu2.sync2_errors, 6, 0),
    NUM("ACNT_0", sensors.analog_counts_0, 9, 0),
    NUM("ACNT_1", sensors.analog_counts_1, 9, 0),
    NUM("ACNT_2", sensors.analog_counts_2, 9, 0),
    NUM("ACNT_3", sensors.analog_counts_3, 9, 0),
    NUM("ACNT_4", sensors.analog_counts_4, 9, 0),
    NUM("ACNT_5", sensors.analog_counts_5, 9, 0),
    NUM("ACNT_6", sensors.analog_counts_6, 9, 0),
    NUM("ACNT_7", sensors.analog_counts_7, 9, 0),
    NUM("ALG_CPS", rcu2.algorithm_cps, 3, 0),
    JOINED("ALG_TOTAL", 10, 0, FIELD_ALG_TOTAL),
    NUM("RCU_CPS", rcu2.loop_cps, 6, 0),
    // The RCU2 counts cycle times at 48 ticks per microsecond; the journal keeps tenths.
    SCALED("MAXCYC5", rcu2.longest_loop_48th_us, 6, 1, 10, 48),
    SCALED("MINCYC5", rcu2.shortest_loop_48th_us, 6, 1, 10, 48),
    JOINED("UPTIME", 10, 1, FIELD_UPTIME_TENTHS),
};

#undef TEXT
#undef NUM
#undef SCALED
#undef JOINED

constexpr int journal_record_length()
{
    int n = 1;
    for (const journal_column &c : journal_columns)
        n += c.length;
    return n;
}
static_assert(journal_record_length() == JOURNAL_RECORD_SIZE, "the columns make a 490-byte record");

enum {
    DBF_VERSION = 0x03,  // dBase III without memo
    DBF_DESCRIPTOR_SIZE = 32,
    DBF_NAME_SIZE = 11,
    DBF_HEADER_END = 0x0D,
    DBF_FILE_END = 0x1A,
    PATH_SIZE = JOURNAL_FOLDER_SIZE + 64,
};

}  // namespace

static int journal_valid_time(const struct tm *t)
{
    return t && t->tm_year >= 1 - 1900 && t->tm_year <= 9999 - 1900 && t->tm_mon >= 0 &&
           t->tm_mon <= 11 && t->tm_mday >= 1 && t->tm_mday <= 31 && t->tm_hour >= 0 &&
           t->tm_hour <= 23 && t->tm_min >= 0 && t->tm_min <= 59;
}

// The year folder, or with `file` set the day's file, of a valid time.
static int journal_build_path(const struct tm *t, int file, char *out, size_t size)
{
    char name[32] = "";
    if (file)
        snprintf(name, sizeof name, "/%04d_%02d_%02d.dbf", t->tm_year + 1900, t->tm_mon + 1, t->tm_mday);
    const char *folder = settings.journal_folder;
    int n = folder[0] ? snprintf(out, size, "%s/%04d%s", folder, t->tm_year + 1900, name)
                      : snprintf(out, size, "%04d%s", t->tm_year + 1900, name);
    if (n < 0 || (size_t)n >= size) {
        if (size)
            out[0] = 0;
        return 0;
    }
    return 1;
}

int journal_path(const struct tm *local, char *out, size_t size)
{
    if (!journal_valid_time(local)) {
        if (size)
            out[0] = 0;
        return 0;
    }
    return journal_build_path(local, 1, out, size);
}

static void journal_put_number(char *at, int length, int64_t v)
{
    char text[32];
    int n = snprintf(text, sizeof text, "%*lld", length, (long long)v);
    if (n == length)
        memcpy(at, text, length);
    else
        memset(at, '*', length);
}

static void journal_put_column(char *at, const journal_column &c, const char *date_time)
{
    switch (c.source) {
    case FROM_DATE:
        memcpy(at, date_time, c.length);
        break;
    case FROM_TIME:
        memcpy(at, date_time + 8, c.length);
        break;
    case FROM_NAME: {
        const char *name = station_satellite_name();
        size_t n = strnlen(name, sizeof station.tracking.satellite_name);
        memcpy(at, name, n < c.length ? n : c.length);
        break;
    }
    case FROM_POLAR:
        memcpy(at, station.transceiver.polarisation_rhcp ? "RHCP" : "LHCP", c.length);
        break;
    case FROM_NUMBER:
        journal_put_number(at, c.length, field_read(c.field, 0) * c.mul / c.div);
        break;
    }
}

// One record of minute `minute` of t's day: only its date and time, or with
// `values` set the station state as it is now.
static void journal_fill_record(char *rec, const struct tm *t, int minute, int values)
{
    char date_time[64];  // room for any int; a valid time gives 16 characters
    snprintf(date_time, sizeof date_time, "%04d%02d%02d%02d:%02d:%02d", t->tm_year + 1900,
             t->tm_mon + 1, t->tm_mday, minute / 60, minute % 60, 0);
    memset(rec, ' ', JOURNAL_RECORD_SIZE);
    int at = 1;
    for (const journal_column &c : journal_columns) {
        if (values || c.source == FROM_DATE || c.source == FROM_TIME)
            journal_put_column(rec + at, c, date_time);
        at += c.length;
    }
}

static void journal_put_u16(unsigned char *at, unsigned v)
{
    at[0] = (unsigned char)(v & 0xFF);
    at[1] = (unsigned char)(v >> 8);
}

static void journal_fill_header(unsigned char *h, const struct tm *created)
{
    memset(h, 0, JOURNAL_HEADER_SIZE);
    h[0] = DBF_VERSION;
    h[1] = (unsigned char)created->tm_year;
    h[2] = (unsigned char)(created->tm_mon + 1);
    h[3] = (unsigned char)created->tm_mday;
    journal_put_u16(h + 4, JOURNAL_RECORDS);
    journal_put_u16(h + 8, JOURNAL_HEADER_SIZE);
    journal_put_u16(h + 10, JOURNAL_RECORD_SIZE);
    unsigned char *d = h + DBF_DESCRIPTOR_SIZE;
    for (const journal_column &c : journal_columns) {
        memcpy(d, c.name, strnlen(c.name, DBF_NAME_SIZE - 1));
        d[11] = (unsigned char)c.type;
        d[16] = c.length;
        d[17] = c.decimals;
        d += DBF_DESCRIPTOR_SIZE;
    }
    *d = DBF_HEADER_END;
}

// The whole file of t's day as it is created, dated by the clock now; NULL
// when the memory cannot be had. The caller frees it.
static unsigned char *journal_make_image(const struct tm *t)
{
    unsigned char *image = (unsigned char *)malloc(JOURNAL_FILE_SIZE);
    if (!image)
        return nullptr;
    struct tm now;
    if (!clock_local(&now))
        now = *t;
    journal_fill_header(image, &now);
    for (int m = 0; m < JOURNAL_RECORDS; m++)
        journal_fill_record((char *)image + JOURNAL_HEADER_SIZE + m * JOURNAL_RECORD_SIZE, t, m, 0);
    image[JOURNAL_FILE_SIZE - 1] = DBF_FILE_END;
    return image;
}

static int journal_pwrite_all(int fd, const void *buf, size_t n, off_t offset)
{
    const char *p = (const char *)buf;
    while (n) {
        ssize_t w = pwrite(fd, p, n, offset);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return 0;
        p += w;
        n -= (size_t)w;
        offset += w;
    }
    return 1;
}

void journal_make_folders(char *folder)
{
    for (char *p = folder + 1; *p; p++) {
        if (*p != '/')
            continue;
        *p = 0;
        mkdir(folder, 0777);
        *p = '/';
    }
    mkdir(folder, 0777);
}

// Creates the whole day's file at `path`, never over an existing one; a file
// that cannot be written whole (a full disk) is deleted again.
static int journal_create(const char *path, const struct tm *t)
{
    char folder[PATH_SIZE];
    if (!journal_build_path(t, 0, folder, sizeof folder))
        return 0;
    journal_make_folders(folder);
    unsigned char *image = journal_make_image(t);
    if (!image)
        return 0;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        free(image);
        return 0;
    }
    int ok = journal_pwrite_all(fd, image, JOURNAL_FILE_SIZE, 0);
    ok = close(fd) == 0 && ok;
    free(image);
    if (!ok)
        unlink(path);
    return ok;
}

// Completes a day's file found shorter than its full size: missing records
// are added preformatted from the last whole one on, with the end mark; a
// file too short to hold its header is written anew. The records it holds
// are kept.
static int journal_complete(int fd, off_t size, const struct tm *t)
{
    off_t start = 0;
    if (size >= JOURNAL_HEADER_SIZE)
        start = JOURNAL_HEADER_SIZE + (size - JOURNAL_HEADER_SIZE) / JOURNAL_RECORD_SIZE * JOURNAL_RECORD_SIZE;
    unsigned char *image = journal_make_image(t);
    if (!image)
        return 0;
    int ok = journal_pwrite_all(fd, image + start, JOURNAL_FILE_SIZE - start, start);
    free(image);
    return ok;
}

// Writes the minute's record into the open day's file `fd`.
static int journal_write_slot(int fd, const struct tm *t)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    int minute = t->tm_hour * 60 + t->tm_min;
    off_t offset = JOURNAL_HEADER_SIZE + (off_t)minute * JOURNAL_RECORD_SIZE;
    // A record that would land past the end of a short file would leave a
    // hole of zero bytes that no reader accepts: complete the file first.
    if (st.st_size < JOURNAL_FILE_SIZE && !journal_complete(fd, st.st_size, t) &&
        offset + JOURNAL_RECORD_SIZE > st.st_size)
        return 0;
    char rec[JOURNAL_RECORD_SIZE];
    journal_fill_record(rec, t, minute, 1);
    return journal_pwrite_all(fd, rec, sizeof rec, offset);
}

int journal_write(const struct tm *local)
{
    char path[PATH_SIZE];
    if (!journal_path(local, path, sizeof path))
        return 0;
    struct stat st;
    if (lstat(path, &st) != 0 && !journal_create(path, local))
        return 0;
    // Non-blocking, so that a pipe or device put in the file's place cannot
    // hold up the control cycle; it is refused as not a regular file, and a
    // link is never followed to whatever it points at.
    int fd = open(path, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return 0;
    int ok = journal_write_slot(fd, local);
    ok = close(fd) == 0 && ok;
    return ok;
}

// Minutes lost in a row, so that an outage (a full disk, a file size limit) is
// logged once as it starts and once as it ends, not every minute.
static unsigned long journal_lost;
// Every minute lost since the program started (or the last reset).
static unsigned long journal_lost_total;

void journal_write_minute(const struct tm *local)
{
    errno = 0;
    if (journal_write(local)) {
        if (journal_lost)
            log_printf("JOURNAL: zapis obnoven, ztraceno %lu minut.\n", journal_lost);
        journal_lost = 0;
        return;
    }
    journal_lost_total++;
    if (journal_lost++ == 0)
        log_printf("JOURNAL: zaznam nelze zapsat (%s), zkusi se dalsi minutu.\n",
                   errno ? strerror(errno) : "neplatny cas nebo cesta");
}

unsigned long journal_minutes_lost(void)
{
    return journal_lost_total;
}

void journal_reset(void)
{
    journal_lost = 0;
    journal_lost_total = 0;
}
