// trackfeed's polite fetcher of element sets. For each URL the cache folder
// holds three files named by a hash of the URL (never the URL itself):
// <hash>.elements, the last body that read as element sets; <hash>.state,
// the URL, the time of the last request, its outcome and the validators
// (ETag, Last-Modified) of the cached body; and <hash>.lock, which two
// trackfeeds sharing the folder take around a request, so that together
// they still ask once per period; a copy that another one wrote is taken up
// as if fetched here. Every file is written to a new name and renamed into
// place, so a reader sees the old file or the new, whole.
//
// Threads: fetch_open and fetch_round run on the main thread before the
// records start; then one worker thread sleeps to the next URL's period and
// asks it. A URL's record belongs to whichever of the two is asking (never
// both: the worker starts after the last round of the main thread); the main
// thread reads only the generation counter, which is atomic, the outcomes,
// under the lock, and the cache files, which the worker replaces by rename.
// The lock is never held during a request.
#include "tools/trackfeed/element_fetch.h"

#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <nettle/sha2.h>
#include <pwd.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "orbit/omm.h"
#include "orbit/tle.h"

static const size_t VALIDATOR_SIZE = 256;
static const size_t OUTCOME_SIZE = 160;
static const double WAKE_MAX_S = 60.0;  // the worker looks at the wall clock at least this often
static const useconds_t LOCK_POLL_US = 100000;

// Which file a name stands for: a copy renamed into place is another file.
struct file_identity {
    dev_t device;
    ino_t inode;
    timespec modified;
};

struct fetch_source {
    char url[FETCH_URL_SIZE];
    char stem[FETCH_PATH_SIZE];  // cache folder and hash; the files add their ending
    double period_s, asked;      // asked: wall time of the last request, 0 for never
    long total_ms;
    char ca_file[FETCH_PATH_SIZE];
    int status;                  // HTTP status of the last answer; 0 none
    char etag[VALIDATOR_SIZE], last_modified[VALIDATOR_SIZE];
    char outcome[OUTCOME_SIZE];
    file_identity cached;        // of the cached copy when this trackfeed last read or wrote it
    file_identity unreadable;    // of a cached copy that did not read as element sets; under the lock
};

// A response being received.
struct fetch_body {
    char *data;
    size_t size, capacity, max;
    char etag[VALIDATOR_SIZE], last_modified[VALIDATOR_SIZE];
};

static struct {
    fetch_source urls[FETCH_URLS_MAX];
    size_t count;
    std::atomic<unsigned> generation;
    std::atomic<int> stop;
    std::mutex lock;
    std::condition_variable wake;
    std::thread worker;
} fetch;

static double wall_now(void)
{
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

static double monotonic_now(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

static void format_utc(double unix_s, char *out, size_t size)
{
    time_t t = (time_t)unix_s;
    struct tm tm;
    gmtime_r(&t, &tm);
    strftime(out, size, "%Y-%m-%d %H:%M UTC", &tm);
}

int fetch_default_cache(char *out, size_t size)
{
    const char *xdg = getenv("XDG_CACHE_HOME"), *home = getenv("HOME");
    if (xdg && xdg[0] == '/')
        return (size_t)snprintf(out, size, "%s/zendro", xdg) < size;
    if (!home || !home[0]) {
        const passwd *pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    return home && (size_t)snprintf(out, size, "%s/.cache/zendro", home) < size;
}

int fetch_url_ok(const char *url) { return !strncasecmp(url, "https://", 8) && strlen(url) < FETCH_URL_SIZE; }

// mkdir -p, the folders made private to the user.
static int make_folders(const char *path)
{
    char p[FETCH_PATH_SIZE];
    if (!path[0] || snprintf(p, sizeof p, "%s", path) >= (int)sizeof p)
        return 0;
    for (char *s = p + 1;; s++) {
        if (*s == '/' || !*s) {
            char c = *s;
            *s = 0;
            if (mkdir(p, 0700) != 0 && errno != EEXIST)
                return 0;
            *s = c;
            if (!c)
                break;
        }
    }
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The outcome of a request, for fetch_outcome: written by whichever thread
// asks, read by the main thread, so under the lock.
static void set_outcome(fetch_source *u, const char *format, ...)
{
    std::lock_guard<std::mutex> hold(fetch.lock);
    va_list ap;
    va_start(ap, format);
    vsnprintf(u->outcome, sizeof u->outcome, format, ap);
    va_end(ap);
}

static void url_file(const fetch_source *u, const char *ending, char *out, size_t size)
{
    snprintf(out, size, "%s.%s", u->stem, ending);
}

// Syncs the folder of `path`, so that a rename in it outlasts a power cut;
// answers 0 when it cannot.
static int sync_folder_of(const char *path)
{
    char folder[FETCH_PATH_SIZE + 16];
    snprintf(folder, sizeof folder, "%s", path);
    char *slash = strrchr(folder, '/');
    if (slash)
        *(slash == folder ? slash + 1 : slash) = 0;
    int fd = open(slash ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Writes `data` to `path` through a new file renamed into place. The new
// file is made afresh, never opened through what lies at its name (a
// symlink planted there would be written through); a failed write (a full
// disk, a file size limit) leaves no new file behind.
static int write_replacing(const char *path, const char *data, size_t n)
{
    char tmp[FETCH_PATH_SIZE + 8];
    snprintf(tmp, sizeof tmp, "%s.new", path);
    unlink(tmp);  // a leftover of a crash, or something planted
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += (size_t)w;
    }
    int ok = done == n && fsync(fd) == 0;
    ok &= close(fd) == 0;
    if (!ok || rename(tmp, path) != 0) {
        int saved = errno;
        unlink(tmp);
        errno = saved;
        return 0;
    }
    sync_folder_of(path);  // a folder that cannot be synced still holds the new copy
    return 1;
}

// Opens `path` for reading only when it is a regular file of its own (no
// symlink, and no FIFO, which would hold the reader until a writer comes);
// answers the descriptor or -1.
static int open_regular(const char *path, int flags)
{
    int fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// All zero for a name that stands for no file.
static file_identity identity_of(const char *path)
{
    struct stat st;
    file_identity id = {0, 0, {0, 0}};
    if (stat(path, &st) == 0)
        id = {st.st_dev, st.st_ino, st.st_mtim};
    return id;
}

static int same_file(const file_identity *a, const file_identity *b)
{
    return a->device == b->device && a->inode == b->inode && a->modified.tv_sec == b->modified.tv_sec &&
           a->modified.tv_nsec == b->modified.tv_nsec;
}

static file_identity cached_identity(const fetch_source *u)
{
    char path[FETCH_PATH_SIZE + 16];
    url_file(u, "elements", path, sizeof path);
    return identity_of(path);
}

// Notes a cached copy that another trackfeed on the same folder wrote since
// this one last looked, so that its sets are taken up as if fetched here.
static void see_cached_copy(fetch_source *u)
{
    file_identity now = cached_identity(u);
    if (same_file(&now, &u->cached))
        return;
    u->cached = now;
    fetch.generation++;
}

// ---- The state file ----

// Answers 0, said on stderr, when the state file cannot be written.
static int save_state(const fetch_source *u)
{
    char path[FETCH_PATH_SIZE + 8], text[FETCH_URL_SIZE + 2 * VALIDATOR_SIZE + 128];
    url_file(u, "state", path, sizeof path);
    int n = snprintf(text, sizeof text, "url %s\nasked %.3f\nstatus %d\netag %s\nlast-modified %s\n", u->url,
                     u->asked, u->status, u->etag, u->last_modified);
    if (n >= 0 && (size_t)n < sizeof text && write_replacing(path, text, (size_t)n))
        return 1;
    fprintf(stderr, "trackfeed: %s: cannot write %s (%s)\n", u->url, path, strerror(errno));
    return 0;
}

// A validator is sent back in a request's head: printable ASCII only, so
// that no CR, LF or other control byte of an answer reaches the next request.
static int validator_ok(const char *text, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (text[i] < ' ' || text[i] > '~')
            return 0;
    return 1;
}

static void state_value(const char *line, const char *key, char *out, size_t size)
{
    size_t k = strlen(key);
    if (!strncmp(line, key, k) && line[k] == ' ')
        snprintf(out, size, "%s", line + k + 1);
}

// Reads the state of `u` from its file; a file of another URL (a hash that
// collides) or none leaves `u` as never asked.
static void load_state(fetch_source *u)
{
    char path[FETCH_PATH_SIZE + 8], line[FETCH_URL_SIZE + 16], url[FETCH_URL_SIZE + 16] = "", asked[32] = "0";
    char status[16] = "0", etag[VALIDATOR_SIZE] = "", modified[VALIDATOR_SIZE] = "";
    url_file(u, "state", path, sizeof path);
    int fd = open_regular(path, O_RDONLY);
    FILE *f = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (!f && fd >= 0)
        close(fd);
    while (f && fgets(line, sizeof line, f)) {
        line[strcspn(line, "\n")] = 0;
        state_value(line, "url", url, sizeof url);
        state_value(line, "asked", asked, sizeof asked);
        state_value(line, "status", status, sizeof status);
        state_value(line, "etag", etag, sizeof etag);
        state_value(line, "last-modified", modified, sizeof modified);
    }
    if (f)
        fclose(f);
    if (strcmp(url, u->url))
        return;
    u->asked = atof(asked);
    u->status = atoi(status);
    if (validator_ok(etag, strlen(etag)))
        memcpy(u->etag, etag, sizeof etag);
    if (validator_ok(modified, strlen(modified)))
        memcpy(u->last_modified, modified, sizeof modified);
}

// ---- One request ----

static size_t on_body(char *data, size_t size, size_t count, void *context)
{
    fetch_body *b = (fetch_body *)context;
    size_t n = size * count;
    if (n > b->max - b->size)
        return 0;  // too big: the transfer fails
    if (b->size + n > b->capacity) {
        size_t cap = b->capacity ? b->capacity : 1u << 16;
        while (cap < b->size + n)
            cap *= 2;
        char *grown = (char *)realloc(b->data, cap);
        if (!grown)
            return 0;
        b->data = grown;
        b->capacity = cap;
    }
    memcpy(b->data + b->size, data, n);
    b->size += n;
    return n;
}

// The value of header `name` in `line` (n bytes), blanks and line end cut, into `out`.
static void header_value(const char *line, size_t n, const char *name, char *out)
{
    size_t k = strlen(name);
    if (n <= k || strncasecmp(line, name, k))
        return;
    line += k;
    n -= k;
    while (n > 0 && *line == ' ')
        line++, n--;
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' '))
        n--;
    if (n < VALIDATOR_SIZE && validator_ok(line, n)) {
        memcpy(out, line, n);
        out[n] = 0;
    }
}

// Keeps the validators of the last response (a redirect's are dropped).
static size_t on_header(char *data, size_t size, size_t count, void *context)
{
    fetch_body *b = (fetch_body *)context;
    size_t n = size * count;
    if (n >= 5 && !strncasecmp(data, "HTTP/", 5))
        b->etag[0] = b->last_modified[0] = 0;
    header_value(data, n, "ETag:", b->etag);
    header_value(data, n, "Last-Modified:", b->last_modified);
    return n;
}

static int on_progress(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return fetch.stop.load(); }

// The request of `u`, conditional when a good copy is cached. Answers the
// curl code; *status is the HTTP status (0 without an answer).
static CURLcode request(const fetch_source *u, int conditional, fetch_body *body, long *status)
{
    CURL *h = curl_easy_init();
    if (!h)
        return CURLE_OUT_OF_MEMORY;
    curl_slist *headers = nullptr;
    char none_match[VALIDATOR_SIZE + 32], since[VALIDATOR_SIZE + 32];
    snprintf(none_match, sizeof none_match, "If-None-Match: %s", u->etag);
    snprintf(since, sizeof since, "If-Modified-Since: %s", u->last_modified);
    if (conditional && u->etag[0])
        headers = curl_slist_append(headers, none_match);
    if (conditional && u->last_modified[0])
        headers = curl_slist_append(headers, since);
    curl_easy_setopt(h, CURLOPT_URL, u->url);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (u->ca_file[0])
        curl_easy_setopt(h, CURLOPT_CAINFO, u->ca_file);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, FETCH_CONNECT_MS < u->total_ms ? FETCH_CONNECT_MS : u->total_ms);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, u->total_ms);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // gzip where the server offers it
    curl_easy_setopt(h, CURLOPT_USERAGENT, "trackfeed/" ZENDRO_VERSION);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, body);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    CURLcode code = curl_easy_perform(h);
    *status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, status);
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);
    return code;
}

// A 200's body: into the cache when it reads as element sets, whole.
static void take_body(fetch_source *u, const fetch_body *b)
{
    tle_file f;
    omm_parse_text(b->data, b->size, &f);
    size_t sets = f.count;
    int whole = !omm_stopped(&f) && !f.last_incomplete;  // an answer cut short by a closed connection
    char first[sizeof f.problems[0].text + 32] = "";
    if (f.problem_count)
        snprintf(first, sizeof first, " (line %ld: %s)", f.problems[0].line, f.problems[0].text);
    tle_file_free(&f);
    char path[FETCH_PATH_SIZE + 16];
    url_file(u, "elements", path, sizeof path);
    if (!sets || !whole) {
        set_outcome(u, "HTTP 200 with %zu bytes that are not element sets%s",
                 b->size, sets ? ", cut short" : "");
        fprintf(stderr, "trackfeed: %s: the answer (%zu bytes) does not read as element sets%s%s; the cache keeps "
                        "what it had\n", u->url, b->size, sets ? ", cut short" : "", first);
        return;
    }
    if (!write_replacing(path, b->data, b->size)) {
        set_outcome(u, "HTTP 200, but the cache cannot be written");
        fprintf(stderr, "trackfeed: %s: cannot write %s (%s)\n", u->url, path, strerror(errno));
        return;
    }
    u->cached = identity_of(path);
    memcpy(u->etag, b->etag, sizeof u->etag);
    memcpy(u->last_modified, b->last_modified, sizeof u->last_modified);
    set_outcome(u, "HTTP 200, %zu element sets", sets);
    fprintf(stderr, "trackfeed: %s: %zu element sets (%zu bytes)\n", u->url, sets, b->size);
    fetch.generation++;
}

// What an answer comes to, said once on stderr.
static void take_answer(fetch_source *u, CURLcode code, long status, const fetch_body *body, int have)
{
    char next[32];
    format_utc(u->asked + u->period_s, next, sizeof next);
    const char *kept = have ? "; the cached elements stay in use" : "";
    u->status = code == CURLE_OK ? (int)status : 0;
    if (code != CURLE_OK) {
        set_outcome(u, "no answer: %s", curl_easy_strerror(code));
        fprintf(stderr, "trackfeed: %s: no answer (%s); not asked again before %s%s\n", u->url,
                curl_easy_strerror(code), next, kept);
    } else if (status == 200) {
        take_body(u, body);
    } else if (status == 304) {
        set_outcome(u, "HTTP 304, not modified");
        fprintf(stderr, "trackfeed: %s: not modified; next request at %s\n", u->url, next);
    } else {
        set_outcome(u, "HTTP %ld", status);
        fprintf(stderr, "trackfeed: %s: HTTP %ld; not asked again before %s%s\n", u->url, status, next, kept);
    }
}

// Takes the URL's lock. Another trackfeed's request ends within its bound,
// so a lock held for twice that belongs to one that stopped: answers 0, as
// on a stop, and the URL is not asked this time.
static int take_lock(fetch_source *u, int lock)
{
    double until = monotonic_now() + 2e-3 * (double)u->total_ms;
    while (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (fetch.stop)
            return 0;
        if (monotonic_now() > until) {
            set_outcome(u, "not asked: another trackfeed holds the cache's lock of this URL");
            fprintf(stderr, "trackfeed: %s: another trackfeed has held the lock of this URL in the cache for "
                            "%.0f s; not asked now\n", u->url, 2e-3 * (double)u->total_ms);
            return 0;
        }
        usleep(LOCK_POLL_US);
    }
    return 1;
}

// Asks `u` when its period has passed; the time is written down before the
// request goes out, so that no outcome, not even a crash, asks again sooner.
static void ask(fetch_source *u)
{
    char lock_path[FETCH_PATH_SIZE + 8], cached[FETCH_PATH_SIZE + 16];
    url_file(u, "lock", lock_path, sizeof lock_path);
    int lock = open_regular(lock_path, O_RDWR | O_CREAT);
    if (fetch.stop || (lock >= 0 && !take_lock(u, lock))) {
        if (lock >= 0)
            close(lock);
        return;
    }
    load_state(u);
    see_cached_copy(u);
    double now = wall_now();
    // A request whose time cannot be kept is not sent: a restart would not know of it.
    if (!(u->asked > 0 && now < u->asked + u->period_s && u->asked < now + u->period_s)) {
        u->asked = now;
        if (!save_state(u)) {
            set_outcome(u, "not asked: the cache cannot keep the time of the request");
            if (lock >= 0)
                close(lock);
            return;
        }
        fetch_body body;
        memset(&body, 0, sizeof body);
        body.max = TLE_FILE_MAX;
        long status;
        int have = fetch_cached((size_t)(u - fetch.urls), cached, sizeof cached);
        CURLcode code = request(u, have, &body, &status);
        take_answer(u, code, status, &body, have);
        free(body.data);
        save_state(u);
    }
    if (lock >= 0)
        close(lock);
}

// ---- The URLs ----

// The hash of a URL as 32 hexadecimal digits.
static void url_hash(const char *url, char *out)
{
    sha256_ctx ctx;
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_init(&ctx);
    sha256_update(&ctx, strlen(url), (const uint8_t *)url);
    sha256_digest(&ctx, sizeof digest, digest);
    for (int i = 0; i < 16; i++)
        snprintf(out + 2 * i, 3, "%02x", digest[i]);
}

// 1 when the URL's host, as curl reads it, is 127.0.0.1 (a URL's text may
// start so and name another host: "https://127.0.0.1:x@example.org/").
static int on_this_machine(const char *url)
{
    CURLU *parts = curl_url();
    char *host = nullptr;
    int local = parts && curl_url_set(parts, CURLUPART_URL, url, 0) == CURLUE_OK &&
                curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK && !strcmp(host, "127.0.0.1");
    curl_free(host);
    curl_url_cleanup(parts);
    return local;
}

// The tests' settings, for URLs on this machine only: a real source is
// always asked at FETCH_PERIOD_S.
static void test_settings(fetch_source *u)
{
    const char *env = getenv("TRACKFEED_TEST_FETCH");
    if (!env || !on_this_machine(u->url))
        return;
    double period;
    long total;
    int used = 0;
    if (sscanf(env, "%lf,%ld,%n", &period, &total, &used) < 2 || !(period > 0) || total <= 0)
        return;
    u->period_s = period;
    u->total_ms = total;
    if (used)
        snprintf(u->ca_file, sizeof u->ca_file, "%s", env + used);
}

int fetch_open(const char *const *urls, size_t count, const char *cache_dir)
{
    fetch_close();
    if (!make_folders(cache_dir)) {
        fprintf(stderr, "trackfeed: cannot make the cache folder %s (%s)\n", cache_dir, strerror(errno));
        return 0;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (size_t i = 0; i < count && i < FETCH_URLS_MAX; i++) {
        fetch_source *u = &fetch.urls[fetch.count++];
        memset(u, 0, sizeof *u);
        snprintf(u->url, sizeof u->url, "%s", urls[i]);
        char hash[33];
        url_hash(u->url, hash);
        snprintf(u->stem, sizeof u->stem, "%s/%s", cache_dir, hash);
        u->period_s = FETCH_PERIOD_S;
        u->total_ms = FETCH_TOTAL_MS;
        test_settings(u);
        load_state(u);
        u->cached = cached_identity(u);  // what the sources read next
        char at[32], next[32];
        format_utc(u->asked, at, sizeof at);
        format_utc(u->asked + u->period_s, next, sizeof next);
        if (u->asked > 0 && u->status)
            set_outcome(u, "asked at %s: HTTP %d; next request at %s", at, u->status, next);
        else if (u->asked > 0)
            set_outcome(u, "asked at %s: no answer; next request at %s", at, next);
        else
            set_outcome(u, "not asked yet");
    }
    return 1;
}

void fetch_round(int uncached_only)
{
    char cached[FETCH_PATH_SIZE + 16];
    for (size_t i = 0; i < fetch.count && !fetch.stop; i++)
        if (!uncached_only || !fetch_cached(i, cached, sizeof cached))
            ask(&fetch.urls[i]);
}

int fetch_cached(size_t i, char *out, size_t size)
{
    if (i >= fetch.count)
        return 0;
    fetch_source *u = &fetch.urls[i];
    url_file(u, "elements", out, size);
    struct stat st;
    if (lstat(out, &st) != 0 || !S_ISREG(st.st_mode) || access(out, R_OK) != 0)
        return 0;
    file_identity now = identity_of(out);
    std::lock_guard<std::mutex> hold(fetch.lock);
    return !same_file(&now, &u->unreadable);
}

void fetch_copy_unreadable(size_t i)
{
    if (i >= fetch.count)
        return;
    file_identity now = cached_identity(&fetch.urls[i]);
    std::lock_guard<std::mutex> hold(fetch.lock);
    fetch.urls[i].unreadable = now;
}

const char *fetch_url(size_t i) { return i < fetch.count ? fetch.urls[i].url : ""; }

void fetch_outcome(size_t i, char *out, size_t size)
{
    std::lock_guard<std::mutex> hold(fetch.lock);
    snprintf(out, size, "%s", i < fetch.count ? fetch.urls[i].outcome : "");
}

unsigned fetch_generation(void) { return fetch.generation.load(); }

// The worker: sleeps to the earliest next request (looking at the wall
// clock at least every WAKE_MAX_S), then asks the URLs that are due.
static void worker(void)
{
    std::unique_lock<std::mutex> hold(fetch.lock);
    while (!fetch.stop) {
        double now = wall_now(), wait = WAKE_MAX_S;
        for (size_t i = 0; i < fetch.count; i++)
            wait = fmin(wait, fetch.urls[i].asked + fetch.urls[i].period_s - now);
        if (wait > 0) {
            fetch.wake.wait_for(hold, std::chrono::duration<double>(wait));
            continue;
        }
        hold.unlock();
        fetch_round(0);
        hold.lock();
    }
}

void fetch_start(void)
{
    if (!fetch.count || fetch.worker.joinable())
        return;
    // The worker takes no signal: SIGINT and SIGTERM are the main loop's.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    fetch.worker = std::thread(worker);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void fetch_close(void)
{
    {
        std::lock_guard<std::mutex> hold(fetch.lock);
        fetch.stop = 1;
    }
    fetch.wake.notify_all();
    if (fetch.worker.joinable())
        fetch.worker.join();
    fetch.count = 0;
    fetch.stop = 0;
}
