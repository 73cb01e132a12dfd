// Fuzzes the readers of the pass files: arbitrary bytes as a samples file's
// text, whose passes must hold within their bounds and read back the same
// after being written as a month line again; as a month file, whose numbers
// must stay those of a samples file's name; and as a satellite's name, whose
// month line (quoted, with whatever line breaks it holds) gives no number.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "base/clock.h"
#include "base/station.h"
#include "fuzz/fuzz_files.h"
#include "journal/pass_file.h"

static const uint32_t ID_MAX = 999999999;  // nine digits in a samples file's name
static char folder[] = "/tmp/fuzz_pass_file.XXXXXX";

static void parse_samples(const uint8_t *data, size_t size)
{
    static pass_track t, again;
    if (!passfile_parse((const char *)data, size, &t))
        return;
    if (t.samples > PASS_SAMPLES_MAX || memchr(t.f.satellite, 0, sizeof t.f.satellite) == nullptr ||
        memchr(t.f.aos, 0, sizeof t.f.aos) == nullptr)
        abort();
    static char line[4096], line2[4096];
    size_t n = passfile_line(&t.f, line, sizeof line);
    if (!n)
        abort();
    // The line alone is no samples file; with the headers it reads back the same.
    static char text[8192];
    int len = snprintf(text, sizeof text, "%s\r\n%s\r\n%s\r\n", passfile_header, line,
                       "t_s,satellite_azimuth,satellite_elevation,antenna_azimuth,antenna_elevation,error_deg");
    if (len <= 0 || (size_t)len >= sizeof text || !passfile_parse(text, (size_t)len, &again))
        abort();
    passfile_line(&again.f, line2, sizeof line2);
    if (strcmp(line, line2) != 0)
        abort();
}

static uint32_t next_id(void)
{
    static pass_track none[1];
    uint32_t next = 0;
    passfile_load(none, 0, &next);
    return next;
}

static void read_month_files(const uint8_t *data, size_t size)
{
    fuzz_folder_once(folder);
    snprintf(settings.journal_folder, sizeof settings.journal_folder, "%s", folder);
    struct tm day = {};
    day.tm_year = 126;
    day.tm_mon = 11;
    day.tm_mday = 25;
    clock_set_local(&day);
    char path[700];
    snprintf(path, sizeof path, "%s/2026", folder);
    mkdir(path, 0777);
    fuzz_write_file(folder, "2026/2026_12_passes.csv", data, size);
    uint32_t next = next_id();
    if (next < 1 || next > ID_MAX + 1)
        abort();

    snprintf(path, sizeof path, "%s/2026/2026_12_passes.csv", folder);
    remove(path);
    static pass_track p;
    memset(&p, 0, sizeof p);
    p.f.id = 41;
    size_t n = size < sizeof p.f.satellite - 1 ? size : sizeof p.f.satellite - 1;
    memcpy(p.f.satellite, data, n);
    snprintf(p.f.aos, sizeof p.f.aos, "2026-12-25 10:15:03");
    if (passfile_append(&p.f) && next_id() != 42)
        abort();
    remove(path);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    parse_samples(data, size);
    read_month_files(data, size);
    return 0;
}
