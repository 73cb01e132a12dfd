// What the configuration fuzz targets share: a temporary program folder of
// their own with the log sent nowhere, and the input written there as a file.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "base/log.h"

// On the first call only: makes `folder` (a mkdtemp template, rewritten in
// place) and starts the log on /dev/null. Aborts when the folder cannot be made.
static inline void fuzz_folder_once(char *folder)
{
    static int ready;
    if (ready)
        return;
    if (!mkdtemp(folder))
        abort();
    log_set_path("/dev/null");
    log_init();
    ready = 1;
}

// Writes the input as the file `name` in `folder`; aborts when it cannot.
static inline void fuzz_write_file(const char *folder, const char *name, const uint8_t *data, size_t size)
{
    char path[600];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE *f = fopen(path, "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
}
