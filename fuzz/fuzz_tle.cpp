// Fuzzes the element set reader and what runs on what it accepts: arbitrary
// text as a TLE file, every set it keeps propagated and looked at from a
// station (no name keeping a control character), and the first two lines of
// the text as one set.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "orbit/passes.h"
#include "orbit/tle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tle_file file;
    tle_parse_text((const char *)data, size, &file);
    if (file.problem_count > 0 && file.problems[0].text[sizeof file.problems[0].text - 1] != 0)
        abort();
    topo_station st;
    topo_station_init(&st, 50.0, 14.4, 300.0);
    for (size_t i = 0; i < file.count && i < 8; i++) {
        for (const char *c = file.entries[i].name; *c; c++)
            if ((unsigned char)*c < ' ' || *c == 127)
                abort();  // a name keeps no control character
        sgp4_state sat;
        sgp4_init(&file.entries[i].elements, &sat);
        for (double t : {-1440.0, 0.0, 90.0, 4320.0}) {
            double r[3], v[3];
            int error;
            if (sgp4_propagate(&sat, t, r, v, &error) && !(isfinite(r[0]) && isfinite(v[2])))
                abort();
            topo_look look;
            passes_look(&sat, &st, t * 60.0, &look);
        }
    }
    tle_file_free(&file);

    std::string text((const char *)data, size);
    size_t cut = text.find('\n');
    if (cut != std::string::npos) {
        tle_entry e;
        tle_problem p;
        tle_parse_lines(text.substr(0, cut).c_str(), text.substr(cut + 1).c_str(), &e, &p);
    }
    return 0;
}
