// The program folder from /proc/self/exe, paths of files inside it, and the
// folders where an installed console finds its configuration files.
#include "base/paths.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/station.h"

void paths_init_program_folder(void)
{
    char *folder = settings.program_folder;
    ssize_t n = readlink("/proc/self/exe", folder, PROGRAM_FOLDER_SIZE - 1);
    if (n < 0)
        n = 0;
    folder[n] = '\0';
    char *slash = strrchr(folder, '/');
    if (slash)
        *slash = '\0';
}

int paths_in_program_folder(const char *name, char *out, size_t size)
{
    int n = snprintf(out, size, "%s/%s", settings.program_folder, name);
    if (n < 0 || (size_t)n >= size) {
        if (size)
            out[0] = '\0';
        return 0;
    }
    return 1;
}

// A folder text joined with `name`; 0 when it does not fit or the folder is
// not an absolute path (a relative one would depend on the working directory).
static int paths_join(const char *folder, const char *sub, const char *name, char *out, size_t size)
{
    if (!folder || folder[0] != '/')
        return 0;
    int n = snprintf(out, size, "%s%s/%s", folder, sub, name);
    return n > 0 && (size_t)n < size;
}

// 1 when `path` is there and is not a folder: the folder that holds the file
// wins even when the file cannot be read, so its own path is reported.
static int paths_holds(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// Candidate `index` (0 program folder, 1 the user's folder, 2 the system's)
// for `name`; 0 when that folder has no usable path.
static int paths_candidate(int index, const char *name, char *out, size_t size)
{
    if (index == 0)
        return paths_in_program_folder(name, out, size);
    if (index == 1) {
        const char *xdg = getenv("XDG_CONFIG_HOME");
        if (xdg && xdg[0] == '/')
            return paths_join(xdg, "/zendro", name, out, size);
        return paths_join(getenv("HOME"), "/.config/zendro", name, out, size);
    }
    const char *system = getenv("ZENDRO_SYSTEM_CONFIG_DIR");
    return paths_join(system && system[0] ? system : "/etc/zendro", "", name, out, size);
}

int paths_find_config(const char *name, char *out, size_t size)
{
    for (int i = 0; i < 3; i++)
        if (paths_candidate(i, name, out, size) && paths_holds(out))
            return 1;
    paths_in_program_folder(name, out, size);
    return 0;
}

int paths_file_exists(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    fclose(f);
    return 1;
}
