// The program folder from /proc/self/exe and paths of files inside it.
#include "app/paths.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "app/station.h"

// Takes the program's folder from the running executable's link into settings.program_folder,
// which path building then reads, so that step must run first.
void paths_init_program_folder(void)
{
    char *folder = settings.program_folder;
    // readlink adds no terminator, so one byte is kept free for it.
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
    // snprintf answers the full length wanted, so n equal to size already means a cut path.
    if (n < 0 || (size_t)n >= size) {
        if (size)
            out[0] = '\0';
        return 0;
    }
    return 1;
}

int paths_file_exists(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    fclose(f);
    return 1;
}
