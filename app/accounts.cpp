// The account commands: their arguments, the password read without echo, and
// the users file changed through auth/users.
#include "app/accounts.h"

#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <sodium.h>

#include "auth/users.h"
#include "base/paths.h"

// Carries out the two account commands and reports whether the command line was one. accounts_run
// recognises the command word, has accounts_parse fill an accounts_args, starts the cryptography
// library, resolves the users file's path and hands both to accounts_change. That either deletes
// the user or reads a password and stores it with the role. Arguments are checked first, so a
// mistyped option is refused before a password is asked for.
enum { ACCOUNTS_PATH_SIZE = 4096 };

struct accounts_args {
    int remove;  // --delete-user
    const char *name;
    int role;
    const char *users_file;  // null: the one the console would read
};

// The arguments behind the command word; 0 (with the reason in `why`) when they are not right.
static int accounts_parse(int argc, char **argv, accounts_args *a, const char **why)
{
    // accounts_run has already matched argv[1], so anything but --delete-user means --passwd here.
    a->remove = strcmp(argv[1], "--delete-user") == 0;
    a->name = argc > 2 ? argv[2] : nullptr;
    a->role = USERS_OPERATOR;
    a->users_file = nullptr;
    *why = "a user name is missing";
    // A leading '-' is taken for an option, so "--passwd --role viewer" reports a missing name
    // instead of naming a user "--role".
    if (!a->name || a->name[0] == '-')
        return 0;
    // Options come in pairs from argv[3]: with argc 6, i = 3 takes argv[4] as its value, and i = 5
    // finds none and is refused.
    for (int i = 3; i < argc; i += 2) {
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        *why = "an option needs a value";
        if (!value)
            return 0;
        if (strcmp(argv[i], "--users") == 0)
            a->users_file = value;
        else if (strcmp(argv[i], "--role") == 0 && !a->remove && users_role_parse(value) != USERS_NONE)
            a->role = users_role_parse(value);
        else {
            *why = "unknown option or role (--role operator|viewer, --users FILE)";
            return 0;
        }
    }
    return 1;
}

// One line from `in`, without its line end; from a terminal without echo.
static int accounts_read_password(FILE *in, FILE *err, char *out, size_t size)
{
    int fd = fileno(in);
    struct termios saved, quiet;
    // `saved` is filled only when this holds, so the prompt, the echo change and the restore all
    // depend on it.
    int terminal = isatty(fd) && tcgetattr(fd, &saved) == 0;
    if (terminal) {
        fprintf(err, "Password: ");
        fflush(err);
        quiet = saved;
        quiet.c_lflag &= ~(tcflag_t)ECHO;
        // The operator's Enter still moves to a new line although the password stays hidden.
        quiet.c_lflag |= ECHONL;
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    int ok = fgets(out, (int)size, in) != nullptr;
    if (terminal)
        tcsetattr(fd, TCSAFLUSH, &saved);
    if (!ok)
        return 0;
    out[strcspn(out, "\r\n")] = 0;
    return 1;
}

static int accounts_change(const accounts_args *a, const char *path, FILE *in, FILE *out, FILE *err)
{
    char why[256];
    if (a->remove) {
        if (!users_delete(path, a->name, why, sizeof why)) {
            fprintf(err, "zendro: %s\n", why);
            return 0;
        }
        fprintf(out, "zendro: user %s removed from %s\n", a->name, path);
        return 1;
    }
    // Room for a line end and the terminator; a longer line keeps USERS_PASSWORD_MAX + 1
    // characters rather than being cut to the maximum.
    static char password[USERS_PASSWORD_MAX + 2];
    int ok = accounts_read_password(in, err, password, sizeof password);
    if (!ok)
        fprintf(err, "zendro: no password given\n");
    ok = ok && users_set_password(path, a->name, password, a->role, why, sizeof why);
    if (!ok && why[0])
        fprintf(err, "zendro: %s\n", why);
    // Static storage outlives the call, so the password is wiped whether or not it was stored.
    sodium_memzero(password, sizeof password);
    if (ok)
        fprintf(out, "zendro: user %s (%s) written to %s\n", a->name, users_role_name(a->role), path);
    return ok;
}

int accounts_run(int argc, char **argv, FILE *in, FILE *out, FILE *err, int *exit_code)
{
    if (argc < 2 || (strcmp(argv[1], "--passwd") != 0 && strcmp(argv[1], "--delete-user") != 0))
        return 0;
    *exit_code = 1;
    accounts_args a;
    const char *why;
    if (!accounts_parse(argc, argv, &a, &why)) {
        fprintf(err, "zendro: %s\n", why);
        return 1;
    }
    if (!users_crypto_init()) {
        fprintf(err, "zendro: the cryptography library cannot start\n");
        return 1;
    }
    paths_init_program_folder();
    char path[ACCOUNTS_PATH_SIZE];
    users_file_path(a.users_file, path, sizeof path);
    *exit_code = accounts_change(&a, path, in, out, err) ? 0 : 1;
    return 1;
}
