// The program folder and the files in it.
#pragma once

#include <stddef.h>

// Determines the program folder (the executable's folder, without a trailing
// '/') into settings.program_folder.
void paths_init_program_folder(void);

// Writes "<program folder>/<name>" into `out` of `size` bytes; answers 0 when
// it does not fit (out then holds an empty text).
int paths_in_program_folder(const char *name, char *out, size_t size);

// 1 when `path` can be opened for binary reading.
int paths_file_exists(const char *path);
