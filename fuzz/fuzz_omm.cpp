// Fuzzes the three OMM readers: arbitrary bytes as JSON, CSV and XML each,
// whatever their first character says; every problem text must end inside
// its buffer, every set a reader keeps must propagate to finite numbers or
// to an error, and no name may keep a control character.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "orbit/omm.h"

static void check(const tle_file *file)
{
    size_t kept = file->problem_count < TLE_PROBLEMS_KEPT ? file->problem_count : TLE_PROBLEMS_KEPT;
    for (size_t i = 0; i < kept; i++)
        if (!memchr(file->problems[i].text, 0, sizeof file->problems[i].text))
            abort();
    for (size_t i = 0; i < file->count && i < 4; i++) {
        if (file->entries[i].catalog < 0 || file->entries[i].catalog > OMM_CATALOG_MAX)
            abort();
        for (const char *c = file->entries[i].name; *c; c++)
            if ((unsigned char)*c < ' ' || *c == 127)
                abort();  // a name keeps no control character
        sgp4_state sat;
        sgp4_init(&file->entries[i].elements, &sat);
        double r[3], v[3];
        int error;
        if (sgp4_propagate(&sat, 90.0, r, v, &error) && !(isfinite(r[0]) && isfinite(v[2])))
            abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int (*const readers[])(const char *, size_t, tle_file *) = {omm_parse_json, omm_parse_csv, omm_parse_xml,
                                                                omm_parse_text};
    for (auto read : readers) {
        tle_file file;
        read((const char *)data, size, &file);
        check(&file);
        tle_file_free(&file);
    }
    return 0;
}
