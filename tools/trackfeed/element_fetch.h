// trackfeed's element sets from the network: each URL is fetched into a cache
// folder, asked at most once per period (counted across restarts: the time of
// the last request is kept in the cache), with a conditional request once a
// good copy is cached, and never asked again before its next period after an
// error. A body replaces the cached copy only when it reads as element sets.
#pragma once

#include <stddef.h>

static const double FETCH_PERIOD_S = 7200.0;   // the sources update at most every 2 hours
static const long FETCH_CONNECT_MS = 10000;
static const long FETCH_TOTAL_MS = 120000;     // a whole catalogue is tens of MB
static const size_t FETCH_URLS_MAX = 16;
static const size_t FETCH_URL_SIZE = 2048;
static const size_t FETCH_PATH_SIZE = 4096;

// The default cache folder: $XDG_CACHE_HOME/zendro, else ~/.cache/zendro.
// Answers 0 when neither variable nor the home folder is known.
int fetch_default_cache(char *out, size_t size);

// Answers 1 for a URL that can be fetched (https://, short enough).
int fetch_url_ok(const char *url);

// Makes the cache folder (and its parents) and reads what is cached of each
// URL. Answers 0 with the reason on stderr when the folder cannot be made.
// TRACKFEED_TEST_FETCH="PERIOD_S,TOTAL_MS,CA_FILE" sets the period, the bound
// of a request and the certificate authority for URLs on 127.0.0.1 only (tests).
int fetch_open(const char *const *urls, size_t count, const char *cache_dir);

// Asks every URL whose period has passed (with `uncached_only`, only those
// of which nothing is cached), in this thread; answers when all are done,
// each within its bound.
void fetch_round(int uncached_only);

// The cache file of URL `i` in `out`; answers 0 when nothing good is cached.
int fetch_cached(size_t i, char *out, size_t size);

// Notes that the cached copy of URL `i` does not read as element sets: from
// now on that copy counts as nothing cached, so that the URL is asked again
// (at its period, unconditionally) and a new copy written.
void fetch_copy_unreadable(size_t i);

// URL `i` as given.
const char *fetch_url(size_t i);

// What the last request of URL `i` came to, for a message ("HTTP 403",
// "no answer: ...", "not asked yet"), into `out`.
void fetch_outcome(size_t i, char *out, size_t size);

// Starts the thread that asks each URL again at its period, unless it runs
// already or there is no URL.
void fetch_start(void);

// Grows each time a cache file is replaced by new element sets.
unsigned fetch_generation(void);

// Stops the thread (a transfer under way is abandoned) and forgets the URLs.
void fetch_close(void);
