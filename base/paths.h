// The program folder, the configuration folders and the files in them.
#pragma once

#include <stddef.h>

// Determines the program folder (the executable's folder, without a trailing
// '/') into settings.program_folder.
void paths_init_program_folder(void);

// Writes "<program folder>/<name>" into `out` of `size` bytes; answers 0 when
// it does not fit (out then holds an empty text).
int paths_in_program_folder(const char *name, char *out, size_t size);

// Finds the configuration file `name` in the first of these folders that holds
// it: the program folder, $XDG_CONFIG_HOME/zendro (~/.config/zendro when the
// variable is unset, empty or not an absolute path), /etc/zendro. Writes its
// path into `out` and answers 1; answers 0 with the program folder's path in
// `out` (as paths_in_program_folder) when none holds it.
// ZENDRO_SYSTEM_CONFIG_DIR, when set, stands for /etc/zendro: the tests use it.
int paths_find_config(const char *name, char *out, size_t size);

// 1 when `path` can be opened for binary reading.
int paths_file_exists(const char *path);
