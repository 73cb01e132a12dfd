// Loading the windowed console's module: the program folder first (a build
// tree, or a copy of the program with its module beside it), then the folder
// the module is installed into, found from the program's (bin/../lib/<multiarch>/zendro).
#include "app/window_module.h"

#include <dlfcn.h>
#include <stdio.h>

#include "base/paths.h"
#include "app/startup.h"
#include "base/station.h"

#ifndef ZENDRO_MODULE_FROM_BIN
#define ZENDRO_MODULE_FROM_BIN "../lib/zendro"
#endif

static void *window_module_open(void)
{
    static const char *const places[] = {WINDOW_MODULE_FILE, ZENDRO_MODULE_FROM_BIN "/" WINDOW_MODULE_FILE};
    char path[PROGRAM_FOLDER_SIZE + sizeof ZENDRO_MODULE_FROM_BIN + sizeof WINDOW_MODULE_FILE + 1];
    for (const char *place : places) {
        if (!paths_in_program_folder(place, path, sizeof path) || !paths_file_exists(path))
            continue;
        void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!module)
            fprintf(stderr, "zendro: the window module cannot be loaded: %s\n", dlerror());
        return module;
    }
    fprintf(stderr, "zendro: no window module %s beside the program or in %s/%s\n", WINDOW_MODULE_FILE,
            settings.program_folder, ZENDRO_MODULE_FROM_BIN);
    return nullptr;
}

int window_module_run(void)
{
    void *module = window_module_open();
    int (*run)(void) = nullptr;
    if (module) {
        *(void **)&run = dlsym(module, WINDOW_MODULE_ENTRY);
        if (!run)
            fprintf(stderr, "zendro: the window module has no entry point: %s\n", dlerror());
    }
    if (!run) {
        startup_window_failed();
        return 0;
    }
    // The module stays loaded: the process ends right after the loop.
    return run();
}
