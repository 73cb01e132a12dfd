// An elevation mask for tests: ElevationLimit.cfg written into a test's own
// folder, which becomes the program folder, and loaded from there.
#pragma once

#include <stdio.h>

#include <string>

#include "base/station.h"
#include "config/elevation_limit.h"
#include "tests/file_text.h"

// The path of ElevationLimit.cfg in `folder`.
inline std::string elevation_limit_file(const char *folder)
{
    return std::string(folder) + "/ElevationLimit.cfg";
}

// Writes `text` as the file, makes `folder` the program folder and loads the
// mask; answers what elevation_limit_load answers, 0 when the file cannot be
// written.
inline int elevation_limit_load_text(const char *folder, const char *text)
{
    if (!write_text(elevation_limit_file(folder), text))
        return 0;
    snprintf(settings.program_folder, sizeof settings.program_folder, "%s", folder);
    return elevation_limit_load();
}
