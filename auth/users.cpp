// The users file and the password check, on libsodium's argon2id.
#include "auth/users.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <condition_variable>
#include <mutex>

#include "base/log.h"
#include "base/paths.h"

// Two separate paths share one line parser. At start, users_load fills the static table that
// users_check later searches, each check holding one of a few hashing places while it verifies.
// The account commands leave that table alone: they read the file into a buffer of their own,
// change an entry and replace the file on disk, so a running table shows the change after the next
// users_load. Table and count have no lock and rely on being loaded before any check runs; the
// mutex covers just the number of hashes in progress.
enum { PATH_MAX_SIZE = 4096 };

// Hashes at once at most: each takes the interactive limit's memory (64 MiB),
// and a burst of logins must not take the machine's memory with it.
enum { USERS_HASHES_AT_ONCE = 2 };

static struct {
    users_entry table[USERS_MAX];
    int count;
    char dummy_hash[USERS_HASH_SIZE];
    std::once_flag dummy_once;
    std::mutex hashing_lock;
    std::condition_variable hashing_done;
    int hashing;
} us;

int users_crypto_init(void)
{
    // Entries give crypto_pwhash_str their hash field as its output buffer, and it fills
    // crypto_pwhash_STRBYTES bytes, so the two sizes must agree.
    static_assert(crypto_pwhash_STRBYTES == USERS_HASH_SIZE, "hash text size");
    // sodium_init answers 0 the first time and 1 when it was already initialised; only a negative
    // value is a failure.
    return sodium_init() >= 0;
}

void users_reset(void)
{
    // Clears the table alone, not the whole struct: the mutex, condition variable and once_flag
    // must not be overwritten, and the dummy hash stays usable.
    memset(us.table, 0, sizeof us.table);
    us.count = 0;
}

int users_count(void)
{
    return us.count;
}

int users_file_path(const char *named, char *out, size_t size)
{
    // A named file is the final choice: when it does not exist the answer is 0, with no fall back
    // to the configuration folders.
    if (named && named[0]) {
        snprintf(out, size, "%s", named);
        return paths_file_exists(out);
    }
    return paths_find_config("Users.cfg", out, size);
}

// The allowed characters also protect the line format: ':' or a line end would split an entry, and
// a leading '#' would turn it into a comment. Explicit ranges keep the answer independent of the
// locale.
int users_name_valid(const char *name)
{
    size_t n = strlen(name);
    if (n == 0 || n > USERS_NAME_MAX)
        return 0;
    for (const char *p = name; *p; p++)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '.' ||
              *p == '_' || *p == '-'))
            return 0;
    return 1;
}

int users_role_parse(const char *text)
{
    if (strcmp(text, "operator") == 0)
        return USERS_OPERATOR;
    if (strcmp(text, "viewer") == 0)
        return USERS_VIEWER;
    return USERS_NONE;
}

// Must stay the inverse of users_role_parse, because the writer stores this text and the next read
// parses it back.
const char *users_role_name(int role)
{
    return role == USERS_OPERATOR ? "operator" : role == USERS_VIEWER ? "viewer" : "";
}

// One "name:role:hash" line into `e`; 0 when it is not one.
static int users_parse_line(const char *line, size_t n, users_entry *e)
{
    const char *c1 = (const char *)memchr(line, ':', n);
    const char *c2 = c1 ? (const char *)memchr(c1 + 1, ':', n - (size_t)(c1 + 1 - line)) : nullptr;
    if (!c2)
        return 0;
    // The first two colons split the line. For "op1:viewer:" followed by a hash, c1 is at 3 and c2
    // at 10, so name_n is 3, role_n is 6 and the hash takes the remaining n - 11 bytes.
    size_t name_n = (size_t)(c1 - line), role_n = (size_t)(c2 - c1 - 1), hash_n = n - (size_t)(c2 + 1 - line);
    char role[16];
    if (name_n > USERS_NAME_MAX || role_n >= sizeof role || hash_n >= USERS_HASH_SIZE ||
        strncmp(c2 + 1, crypto_pwhash_STRPREFIX, strlen(crypto_pwhash_STRPREFIX)) != 0)
        return 0;
    // The zeros supply the terminators that the memcpy calls below leave out; the length limits
    // above keep at least one byte free in each field.
    memset(e, 0, sizeof *e);
    memcpy(e->name, line, name_n);
    memcpy(role, c1 + 1, role_n);
    role[role_n] = 0;
    memcpy(e->hash, c2 + 1, hash_n);
    e->role = users_role_parse(role);
    // The strlen comparison refuses a hash with a NUL inside it. A line refused here has already
    // written into `e`, which does no harm since users_parse reuses that slot for the next line.
    return users_name_valid(e->name) && e->role != USERS_NONE && strlen(e->hash) == hash_n;
}

int users_parse(const char *text, size_t length, users_entry *out, int max, int *bad)
{
    int count = 0, refused = 0;
    const char *end = text + length;
    for (const char *p = text; p < end;) {
        const char *nl = (const char *)memchr(p, '\n', (size_t)(end - p));
        const char *stop = nl ? nl : end;
        size_t n = (size_t)(stop - p);
        // Dropping the CR first makes an empty CR LF line count as blank (n goes from 1 to 0) and
        // keeps the CR out of the hash.
        if (n && p[n - 1] == '\r')
            n--;
        int blank = n == 0 || p[0] == '#';
        if (!blank && count < max && users_parse_line(p, n, &out[count]))
            count++;
        else if (!blank)
            refused++;
        p = nl ? nl + 1 : end;
    }
    if (bad)
        *bad = refused;
    return count;
}

// The file's text, at most USERS_FILE_MAX bytes, into `buf`; answers its
// length, -1 when it cannot be read. With `check_mode`, a file the group or
// others may read or write is refused (errno EPERM).
static long users_read(const char *path, char *buf, int check_mode)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file test then refuses.
    // The tests use fstat on the open descriptor, so they concern the very file that is read.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st;
    long n = -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        errno = EINVAL;
    else if (check_mode && (st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)))
        errno = EPERM;
    else if (st.st_size > USERS_FILE_MAX)
        errno = EFBIG;
    else
        n = (long)read(fd, buf, USERS_FILE_MAX);
    // close may change errno, and the callers choose their message, or treat a missing file as
    // empty, by its value.
    int e = errno;
    close(fd);
    errno = e;
    return n;
}

int users_load(const char *path)
{
    // Emptied before the read, so each failure return below leaves a table in which no name is
    // found.
    users_reset();
    static char text[USERS_FILE_MAX];
    long n = users_read(path, text, 1);
    if (n < 0 && errno == EPERM) {
        log_printf("AUTH: soubor uzivatelu %s smi cist nebo psat i jini (chmod 600), prihlaseni vypnuto.\n", path);
        return 0;
    }
    if (n < 0) {
        log_printf("AUTH: soubor uzivatelu %s nelze cist (%s), prihlaseni vypnuto.\n", path, strerror(errno));
        return 0;
    }
    int bad = 0;
    us.count = users_parse(text, (size_t)n, us.table, USERS_MAX, &bad);
    if (bad)
        log_printf("AUTH: v souboru uzivatelu %s je %d chybnych radku.\n", path, bad);
    log_printf("AUTH: soubor uzivatelu %s, uzivatelu %d.\n", path, us.count);
    return us.count;
}

// Waits for a place among the hashes that may run at once.
static void users_hash_enter(void)
{
    std::unique_lock<std::mutex> hold(us.hashing_lock);
    // The predicate is tested under the lock, also after a spurious wake-up, and the increment
    // follows under the same lock. With two hashes running, a third caller sleeps until
    // users_hash_leave brings the count down to 1.
    us.hashing_done.wait(hold, [] { return us.hashing < USERS_HASHES_AT_ONCE; });
    us.hashing++;
}

static void users_hash_leave(void)
{
    {
        std::lock_guard<std::mutex> hold(us.hashing_lock);
        us.hashing--;
    }
    us.hashing_done.notify_one();
}

// A hash of a password nobody knows, with the same limits as the real ones.
static void users_make_dummy(void)
{
    unsigned char secret[32];
    randombytes_buf(secret, sizeof secret);
    if (crypto_pwhash_str(us.dummy_hash, (const char *)secret, sizeof secret, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        us.dummy_hash[0] = 0;
    sodium_memzero(secret, sizeof secret);
}

int users_check(const char *name, const char *password)
{
    // The first check makes the dummy; others arriving meanwhile wait here until it is complete.
    std::call_once(us.dummy_once, users_make_dummy);
    const users_entry *found = nullptr;
    for (int i = 0; i < us.count; i++)
        if (strcmp(us.table[i].name, name) == 0)
            found = &us.table[i];
    const char *hash = found ? found->hash : us.dummy_hash;
    size_t n = strnlen(password, USERS_PASSWORD_MAX);
    users_hash_enter();
    // An empty hash means the dummy could not be made; the verification is then skipped and the
    // login fails.
    int ok = hash[0] && crypto_pwhash_str_verify(hash, password, n) == 0;
    users_hash_leave();
    return ok && found ? found->role : USERS_NONE;
}

// Writes `text` whole into "<path>.new" (mode 0600), syncs it and renames it
// over `path`, then syncs the folder.
static int users_write_file(const char *path, const char *text, size_t n, char *why, size_t size)
{
    char temp[PATH_MAX_SIZE];
    if (snprintf(temp, sizeof temp, "%s.new", path) >= (int)sizeof temp) {
        snprintf(why, size, "the path is too long");
        return 0;
    }
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The mode given to open applies only to a file it creates and is subject to the umask; fchmod
    // also covers a ".new" file left from before.
    int ok = fd >= 0 && fchmod(fd, 0600) == 0;
    // A write may take fewer bytes than asked, so it goes on from `done`. With n at 0, after the
    // last user is deleted, the loop is skipped and an empty file is put in place.
    for (size_t done = 0; ok && done < n;) {
        ssize_t w = write(fd, text + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        ok = w > 0;
        done += ok ? (size_t)w : 0;
    }
    ok = ok && fsync(fd) == 0;
    int e = errno;
    if (fd >= 0 && close(fd) != 0 && ok) {
        ok = 0;
        e = errno;
    }
    // Renaming comes after the sync and close have succeeded, so `path` holds either the old file
    // or the complete new one.
    ok = ok && rename(temp, path) == 0;
    if (!ok) {
        e = e ? e : errno;
        unlink(temp);
        snprintf(why, size, "cannot write %s: %s", path, strerror(e));
        return 0;
    }
    char folder[PATH_MAX_SIZE];
    snprintf(folder, sizeof folder, "%s", path);
    char *slash = strrchr(folder, '/');
    if (!slash)
        snprintf(folder, sizeof folder, ".");
    else
        slash[slash == folder ? 1 : 0] = 0;
    int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)fsync(dir);
        close(dir);
    }
    return 1;
}

// The file's entries (none when it does not exist) into `out`.
static int users_read_for_change(const char *path, users_entry *out, int *count, char *why, size_t size)
{
    static char text[USERS_FILE_MAX];
    // The mode is not checked here, so a file that users_load refuses for its permissions can
    // still be changed, and is replaced by one with mode 0600.
    long n = users_read(path, text, 0);
    if (n < 0 && errno != ENOENT) {
        snprintf(why, size, "cannot read %s: %s", path, strerror(errno));
        return 0;
    }
    *count = n > 0 ? users_parse(text, (size_t)n, out, USERS_MAX, nullptr) : 0;
    return 1;
}

static int users_write_entries(const char *path, const users_entry *e, int count, char *why, size_t size)
{
    // Each entry has 32 + 128 + 16 = 176 bytes of room; the longest line, with "operator", needs
    // 32 + 1 + 8 + 1 + 127 + 1 = 170.
    static char text[USERS_MAX * (USERS_NAME_MAX + USERS_HASH_SIZE + 16)];
    size_t n = 0;
    for (int i = 0; i < count; i++)
        n += (size_t)snprintf(text + n, sizeof text - n, "%s:%s:%s\n", e[i].name, users_role_name(e[i].role),
                              e[i].hash);
    return users_write_file(path, text, n, why, size);
}

int users_set_password(const char *path, const char *name, const char *password, int role, char *why,
                       size_t size)
{
    static users_entry entries[USERS_MAX];
    int count = 0;
    if (!users_name_valid(name) || role == USERS_NONE) {
        snprintf(why, size, "a name is 1-%d letters, digits, '.', '_' or '-'", USERS_NAME_MAX);
        return 0;
    }
    if (strlen(password) < USERS_PASSWORD_MIN || strlen(password) > USERS_PASSWORD_MAX) {
        snprintf(why, size, "a password needs %d to %d characters", USERS_PASSWORD_MIN, USERS_PASSWORD_MAX);
        return 0;
    }
    if (!users_read_for_change(path, entries, &count, why, size))
        return 0;
    int i = 0;
    while (i < count && strcmp(entries[i].name, name) != 0)
        i++;
    // Reached only when the table is full and the name is not in it; an existing user of a full
    // file can still get a new password.
    if (i == USERS_MAX) {
        snprintf(why, size, "the file holds %d users already", USERS_MAX);
        return 0;
    }
    users_entry *e = &entries[i];
    if (i == count)
        count++;
    snprintf(e->name, sizeof e->name, "%s", name);
    e->role = role;
    // Hashing comes before any writing, so a failure here leaves the file on disk as it was.
    if (crypto_pwhash_str(e->hash, password, strlen(password), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        snprintf(why, size, "out of memory for the password hash");
        return 0;
    }
    return users_write_entries(path, entries, count, why, size);
}

int users_delete(const char *path, const char *name, char *why, size_t size)
{
    static users_entry entries[USERS_MAX];
    int count = 0;
    if (!users_read_for_change(path, entries, &count, why, size))
        return 0;
    int kept = 0;
    // Compacts in place: `kept` never passes `i`, so no entry is overwritten before it is looked
    // at.
    for (int i = 0; i < count; i++)
        if (strcmp(entries[i].name, name) != 0)
            entries[kept++] = entries[i];
    // Nothing matched, so the file is not rewritten; a missing file ends here too, with both
    // counts 0, and is not created.
    if (kept == count) {
        snprintf(why, size, "%s has no user %s", path, name);
        return 0;
    }
    return users_write_entries(path, entries, kept, why, size);
}
