// Loading the windowed console's module: the program folder first (a build
// tree, or a copy of the program with its module beside it), then the folder
// the module is installed into.
#include "app/window_module.h"

#include <dlfcn.h>
#include <stdio.h>

#include "app/paths.h"
#include "app/startup.h"
#include "app/station.h"

#ifndef ZENDRO_MODULE_DIR
#define ZENDRO_MODULE_DIR "/usr/lib/zendro"
#endif

static void *window_module_open(void)
{
    char path[PROGRAM_FOLDER_SIZE + sizeof WINDOW_MODULE_FILE + 1];
    void *module = nullptr;
    if (paths_in_program_folder(WINDOW_MODULE_FILE, path, sizeof path) && paths_file_exists(path))
        module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    else
        module = dlopen(ZENDRO_MODULE_DIR "/" WINDOW_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        fprintf(stderr, "zendro: the window module cannot be loaded: %s\n", dlerror());
    return module;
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
