// The station page's accounts: the users file (one "name:role:hash" line a
// user, the hash argon2id in libsodium's text form), read at start and written
// whole by the account commands, and the check of a name and a password.
//
// Threads: users_load and the writers run before the server starts (or in the
// account commands, which run no server); users_check runs on the server's
// connection threads and only reads the table, which does not change while it runs.
#pragma once

#include <stddef.h>

enum {
    USERS_MAX = 64,              // users a file holds at most; lines beyond are ignored and logged
    USERS_NAME_MAX = 32,         // characters of a name: letters, digits, '.', '_', '-'
    USERS_PASSWORD_MIN = 10,     // characters a new password needs at least
    USERS_PASSWORD_MAX = 1024,   // bytes of a password taken at most
    USERS_HASH_SIZE = 128,       // libsodium's crypto_pwhash_STRBYTES
    USERS_FILE_MAX = 64 * 1024,  // a longer file is not a users file
};

enum users_role { USERS_NONE = 0, USERS_VIEWER, USERS_OPERATOR };

struct users_entry {
    char name[USERS_NAME_MAX + 1];
    int role;  // enum users_role
    char hash[USERS_HASH_SIZE];
};

// Initialises libsodium; 0 when it cannot run (then no login is possible).
int users_crypto_init(void);

// The users file in force: `named` (the /U option) when not empty, else
// Users.cfg in the configuration folders (base/paths.h). Writes the path into
// `out`; answers 1 when such a file exists.
int users_file_path(const char *named, char *out, size_t size);

// Reads the users file at `path` into the table; logs one AUTH: line either way.
// A file that the group or others may read or write is refused (the table
// stays empty); so is one that is no regular file. A bad line is logged with
// its number and skipped. Answers the users read (0: no logins).
int users_load(const char *path);
// Users in the table.
int users_count(void);
// The table empty again; for tests.
void users_reset(void);

// Whether `password` is the password of `name`: answers its role, or
// USERS_NONE for a wrong name or password. An unknown name is checked against
// a made-up hash, so that it costs the time a known one does. Slow (an
// argon2id hash, tens of ms): never on the user-interface thread.
int users_check(const char *name, const char *password);

// A name that a users file may hold.
int users_name_valid(const char *name);
// "operator" or "viewer"; USERS_NONE for any other text.
int users_role_parse(const char *text);
const char *users_role_name(int role);

// Adds `name` with `password` and `role`, or gives it a new password and role,
// in the file at `path` (created when missing): the file is read, changed and
// written whole into a new file with mode 0600 that is synced and renamed into
// place. Writes why it failed into `why` (of `size` bytes); answers 1 on success.
int users_set_password(const char *path, const char *name, const char *password, int role, char *why,
                       size_t size);
// Removes `name` from the file at `path` in the same way.
int users_delete(const char *path, const char *name, char *why, size_t size);

// The file's text made into table entries (at most `max`), for the loader and
// the fuzz target; answers how many. Bad lines are counted into *bad (when not null).
int users_parse(const char *text, size_t length, users_entry *out, int max, int *bad);
