// Day files of the journal for the HTTP server: listed and opened relative to
// descriptors of the journal folder and its year folders, never by a path
// built from the request, and never through a symbolic link below the
// journal folder.
#include "page/http_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

enum {
    YEAR_DIGITS = 4,
    NAME_LENGTH = 14,  // "2026_12_22.dbf"
};

static int digits(const char *s, int n)
{
    for (int i = 0; i < n; i++)
        if (s[i] < '0' || s[i] > '9')
            return 0;
    return 1;
}

// 1 when `name` is exactly a day file's name.
static int http_journal_name_ok(const char *name)
{
    if (!name || strlen(name) != NAME_LENGTH)
        return 0;
    return digits(name, 4) && name[4] == '_' && digits(name + 5, 2) && name[7] == '_' && digits(name + 8, 2) &&
           strcmp(name + 10, ".dbf") == 0;
}

static int open_folder(const char *folder)
{
    return open(folder && folder[0] ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A year folder below the journal folder, not through a symbolic link.
static int open_year(int top, const char *year)
{
    return openat(top, year, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The day files of one year folder (their names start with the year).
static void list_year(int top, const char *year, std::vector<std::string> *out)
{
    int fd = open_year(top, year);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            close(fd);
        return;
    }
    struct dirent *e;
    while ((e = readdir(d)) != nullptr) {
        struct stat st;
        if (http_journal_name_ok(e->d_name) && strncmp(e->d_name, year, YEAR_DIGITS) == 0 &&
            fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            out->push_back(e->d_name);
    }
    closedir(d);
}

std::vector<std::string> http_journal_list(const char *folder, size_t max)
{
    std::vector<std::string> names;
    int top = open_folder(folder);
    DIR *d = top >= 0 ? fdopendir(top) : nullptr;
    if (!d) {
        if (top >= 0)
            close(top);
        return names;
    }
    struct dirent *e;
    while ((e = readdir(d)) != nullptr)
        if (strlen(e->d_name) == YEAR_DIGITS && digits(e->d_name, YEAR_DIGITS))
            list_year(dirfd(d), e->d_name, &names);
    closedir(d);
    std::sort(names.begin(), names.end());
    if (names.size() > max)
        names.erase(names.begin(), names.end() - (long)max);
    return names;
}

int http_journal_open(const char *folder, const char *name, uint64_t *size)
{
    if (!http_journal_name_ok(name))
        return -1;
    char year[YEAR_DIGITS + 1];
    memcpy(year, name, YEAR_DIGITS);
    year[YEAR_DIGITS] = '\0';
    int top = open_folder(folder);
    int yfd = top >= 0 ? open_year(top, year) : -1;
    int fd = yfd >= 0 ? openat(yfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
    if (top >= 0)
        close(top);
    if (yfd >= 0)
        close(yfd);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    if (fd >= 0 && size)
        *size = (uint64_t)st.st_size;
    return fd;
}
