// Fuzzes the reader of the kept passes' samples files: arbitrary bytes as a
// file's text; what it accepts must hold within its bounds and read back the
// same after being written as a month line again.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "journal/pass_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static pass_track t, again;
    if (!passfile_parse((const char *)data, size, &t))
        return 0;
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
    return 0;
}
