// Expansion of a report's URL template: every placeholder is replaced by the
// current station value, or by nothing while that value is not known.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "base/station.h"
#include "base/station_field.h"
#include "base/tenths.h"
#include "report/report.h"

enum report_format {
    FMT_TENTHS,  // tenths written with one decimal place
    FMT_WHOLE,   // tenths rounded to a whole number
    FMT_PLAIN,   // the value as it is
    FMT_NAME,    // the satellite name, percent-encoded
    FMT_DIST,    // the satellite distance, truncated
};

enum report_condition {
    COND_NONE,
    COND_STATUS,     // a good status response arrived lately
    COND_SATELLITE,  // a satellite is tracked
};

struct report_placeholder {
    const char *name;
    report_format format;
    report_condition condition;
    station_field field;
};

static const report_placeholder report_placeholders[] = {
    {"#TEPLOTA#", FMT_TENTHS, COND_STATUS, STATION_FIELD(sensors.temperature_tenths_c)},
    {"#TEPLOTAI#", FMT_WHOLE, COND_STATUS, STATION_FIELD(sensors.temperature_tenths_c)},
    {"#VITR#", FMT_TENTHS, COND_STATUS, STATION_FIELD(sensors.wind_tenths_mps)},
    {"#VITRI#", FMT_WHOLE, COND_STATUS, STATION_FIELD(sensors.wind_tenths_mps)},
    {"#TINT#", FMT_TENTHS, COND_STATUS, STATION_FIELD(sensors.indoor_temperature_tenths_c)},
    {"#TINTI#", FMT_WHOLE, COND_STATUS, STATION_FIELD(sensors.indoor_temperature_tenths_c)},
    {"#VLHKOST#", FMT_PLAIN, COND_STATUS, STATION_FIELD(sensors.humidity_percent)},
    {"#SATNAME#", FMT_NAME, COND_NONE, STATION_COMBINED(FIELD_NONE)},
    {"#SATDIST#", FMT_DIST, COND_SATELLITE, STATION_COMBINED(FIELD_NONE)},
    {"#AZIMUT#", FMT_TENTHS, COND_SATELLITE, STATION_FIELD(target.azimuth_tenths)},
    {"#AZIMUTI#", FMT_WHOLE, COND_SATELLITE, STATION_FIELD(target.azimuth_tenths)},
    {"#ELEVACE#", FMT_TENTHS, COND_SATELLITE, STATION_FIELD(target.elevation_tenths)},
    {"#ELEVACEI#", FMT_WHOLE, COND_SATELLITE, STATION_FIELD(target.elevation_tenths)},
    {"#AZIMUTM#", FMT_TENTHS, COND_STATUS, STATION_FIELD(antenna.azimuth_tenths)},
    {"#AZIMUTMI#", FMT_WHOLE, COND_STATUS, STATION_FIELD(antenna.azimuth_tenths)},
    {"#ELEVACEM#", FMT_TENTHS, COND_STATUS, STATION_FIELD(antenna.elevation_tenths)},
    {"#ELEVACEMI#", FMT_WHOLE, COND_STATUS, STATION_FIELD(antenna.elevation_tenths)},
};

// The URL being written; a value goes in whole or not at all, so a number is
// never cut into a different number at the end of the buffer.
struct report_out {
    char *buf;
    size_t len;
};

static void out_text(report_out *o, const char *text, size_t n)
{
    if (n > REPORT_URL_SIZE - 1 - o->len)
        return;
    memcpy(o->buf + o->len, text, n);
    o->len += n;
}

static int ascii_upper(int c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Matches `name` at `text` ignoring the case of ASCII letters only, so that no
// locale turns a Windows-1250 letter into a match.
static int matches(const char *text, const char *name)
{
    for (; *name; text++, name++)
        if (ascii_upper((unsigned char)*text) != ascii_upper((unsigned char)*name))
            return 0;
    return 1;
}

static const report_placeholder *placeholder_at(const char *text)
{
    for (const report_placeholder &p : report_placeholders)
        if (matches(text, p.name))
            return &p;
    return nullptr;
}

static int satellite_tracked(void)
{
    return station.tracking.satellite_name[0] != '\0';
}

static int condition_holds(report_condition c)
{
    switch (c) {
    case COND_STATUS:
        return station.link.status_valid != 0;
    case COND_SATELLITE:
        return satellite_tracked();
    default:
        return 1;
    }
}

// Halves round away from zero on both sides, so -2.5 gives -3 as 2.5 gives 3.
static int format_whole(char *s, size_t size, int32_t tenths)
{
    int64_t v = tenths;
    int64_t whole = v >= 0 ? (v + 5) / 10 : -((-v + 5) / 10);
    return snprintf(s, size, "%lld", (long long)whole);
}

// A distance that is not a number or does not fit a 32-bit value is not known.
static int format_distance(char *s, size_t size, double d)
{
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return 0;
    return snprintf(s, size, "%ld", (long)(int32_t)d);
}

static int is_unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The name comes from another program: every byte that is not an unreserved URL
// character is percent-encoded, so a space still becomes %20.
static void out_name(report_out *o)
{
    static const char hex[] = "0123456789ABCDEF";
    const char *name = station_satellite_name();
    size_t n = strnlen(name, SATNAME_SIZE);
    for (size_t i = 0; i < n && o->len < REPORT_SOFT_LIMIT; i++) {
        unsigned char c = (unsigned char)name[i];
        char enc[3] = {'%', hex[c >> 4], hex[c & 15]};
        if (is_unreserved(c))
            out_text(o, (const char *)&c, 1);
        else
            out_text(o, enc, 3);
    }
}

static void out_value(report_out *o, const report_placeholder *p)
{
    char s[32];
    int n = 0;
    int32_t v = (int32_t)field_read(p->field, 0);
    switch (p->format) {
    case FMT_TENTHS:
        n = tenths_text(s, sizeof s, v);
        break;
    case FMT_WHOLE:
        n = format_whole(s, sizeof s, v);
        break;
    case FMT_PLAIN:
        n = snprintf(s, sizeof s, "%ld", (long)v);
        break;
    case FMT_DIST:
        // A network client tells no distance.
        if (station.tracking.from_client)
            return;
        n = format_distance(s, sizeof s, station.tracking.distance);
        break;
    case FMT_NAME:
        out_name(o);
        return;
    }
    if (n > 0 && (size_t)n < sizeof s)
        out_text(o, s, (size_t)n);
}

void report_expand(const char *templ, char *url)
{
    report_out o = {url, 0};
    const char *t = templ ? templ : "";
    while (*t && o.len < REPORT_SOFT_LIMIT) {
        const report_placeholder *p = *t == '#' ? placeholder_at(t) : nullptr;
        if (!p) {
            o.buf[o.len++] = *t++;
            continue;
        }
        if (condition_holds(p->condition))
            out_value(&o, p);
        t += strlen(p->name);
    }
    o.buf[o.len] = '\0';
}
