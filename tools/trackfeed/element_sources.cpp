// trackfeed's element sources: each is read with the reader its content
// asks for (TLE or OMM), the sets appended in source order, and a satellite
// met again replaced in place when the later copy is newer.
#include "tools/trackfeed/element_sources.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orbit/omm.h"
#include "tools/trackfeed/element_fetch.h"

double sources_age_days(const tle_entry *e, double unix_s) { return unix_s / 86400.0 - sgp4_epoch_days(&e->elements); }

static void report_problems(const char *path, const tle_file *f)
{
    for (size_t i = 0; i < f->problem_count && i < TLE_PROBLEMS_KEPT; i++)
        fprintf(stderr, "trackfeed: %s:%ld: %s\n", path, f->problems[i].line, f->problems[i].text);
    if (f->problem_count > TLE_PROBLEMS_KEPT)
        fprintf(stderr, "trackfeed: %s: %zu more bad lines\n", path, f->problem_count - TLE_PROBLEMS_KEPT);
}

// One line on the ages of a source's sets.
static void report_ages(const char *name, const tle_file *f, double now)
{
    if (!f->count)
        return;
    double newest = INFINITY, oldest = -INFINITY;
    for (size_t i = 0; i < f->count; i++) {
        double age = sources_age_days(&f->entries[i], now);
        newest = fmin(newest, age);
        oldest = fmax(oldest, age);
    }
    // Ages print to 0.1 day, so a smaller spread gets one figure: 1.02 and 1.06 print as 1.0.
    if (oldest - newest < 0.05)
        fprintf(stderr, "trackfeed: %s: %zu element sets, %.1f days old\n", name, f->count, newest);
    else
        fprintf(stderr, "trackfeed: %s: %zu element sets, %.1f to %.1f days old\n", name, f->count, newest, oldest);
}

static int by_catalog(const void *a, const void *b, void *entries)
{
    const tle_entry *e = (const tle_entry *)entries;
    size_t i = *(const size_t *)a, j = *(const size_t *)b;
    if (e[i].catalog != e[j].catalog)
        return e[i].catalog < e[j].catalog ? -1 : 1;
    // Equal catalogue numbers fall back to list position, since qsort_r promises no stable order
    // and keep_each_once needs the earliest copy first.
    return i < j ? -1 : i > j;
}

// Keeps each catalogue number once: the newest elements, where the first stood.
static void keep_each_once(tle_file *f)
{
    size_t *order = (size_t *)malloc(f->count * sizeof *order);
    char *drop = (char *)calloc(f->count, 1);
    if (!order || !drop) {
        free(order);
        free(drop);
        return;  // duplicates stay; nothing is lost
    }
    for (size_t i = 0; i < f->count; i++)
        order[i] = i;
    qsort_r(order, f->count, sizeof *order, by_catalog, f->entries);
    for (size_t k = 1; k < f->count; k++) {
        size_t first = order[k - 1], next = order[k];
        if (f->entries[first].catalog != f->entries[next].catalog)
            continue;
        if (sgp4_epoch_days(&f->entries[next].elements) > sgp4_epoch_days(&f->entries[first].elements))
            f->entries[first] = f->entries[next];
        order[k] = first;  // the run goes on from the one kept
        drop[next] = 1;
    }
    size_t n = 0;
    for (size_t i = 0; i < f->count; i++)
        if (!drop[i])
            f->entries[n++] = f->entries[i];
    f->count = n;
    free(order);
    free(drop);
}

static int append(tle_file *out, const tle_file *in)
{
    if (!in->count)
        return 1;
    // A failed realloc leaves the old array valid, so the sets gathered so far survive.
    tle_entry *grown = (tle_entry *)realloc(out->entries, (out->count + in->count) * sizeof *grown);
    if (!grown)
        return 0;
    memcpy(grown + out->count, in->entries, in->count * sizeof *grown);
    out->entries = grown;
    out->count += in->count;
    out->capacity = out->count;
    return 1;
}

// Leaves out the sets whose elements do not propagate (a drag term of 1e308
// reads as a number, and would give a day-long pass of no azimuth), each
// said; copies of them go to `refused`.
static void drop_unusable(const char *name, tle_file *f, tle_file *refused)
{
    size_t kept = 0;
    for (size_t i = 0; i < f->count; i++) {
        const tle_entry *e = &f->entries[i];
        int error;
        if (sgp4_usable(&e->elements, &error)) {
            f->entries[kept++] = *e;
            continue;
        }
        fprintf(stderr, "trackfeed: %s: %s #%ld: refused, its elements do not propagate (%s)\n", name,
                e->name[0] ? e->name : "NORAD", e->catalog, sgp4_error_text(error));
        const tle_file one = {f->entries + i, 1, 1, {}, 0, 0};
        append(refused, &one);
    }
    f->count = kept;
}

static const tle_entry *with_catalog(const tle_file *f, long catalog)
{
    for (size_t i = 0; i < f->count; i++)
        if (f->entries[i].catalog == catalog)
            return &f->entries[i];
    return nullptr;
}

// A satellite whose new sets were all refused keeps the set it had.
static void keep_previous(tle_file *out, const tle_file *refused, const tle_file *previous)
{
    for (size_t i = 0; i < refused->count; i++) {
        const tle_entry *old = with_catalog(previous, refused->entries[i].catalog);
        if (old && !with_catalog(out, old->catalog)) {
            const tle_file one = {(tle_entry *)old, 1, 1, {}, 0, 0};
            append(out, &one);
        }
    }
}

// Reads one source; `url` is the fetcher's number of a cached copy, -1 for the --tle file.
static int load_one(const char *path, const char *name, long url, double now, tle_file *refused, tle_file *out)
{
    tle_file f;
    omm_load_file(path, &f);
    report_problems(path, &f);
    if (url >= 0 && !f.count)
        fetch_copy_unreadable((size_t)url);
    drop_unusable(name, &f, refused);
    report_ages(name, &f, now);
    int ok = append(out, &f);
    if (!ok)
        fprintf(stderr, "trackfeed: %s: out of memory\n", name);
    tle_file_free(&f);
    return ok;
}

static void nothing_cached(size_t i)
{
    char outcome[256];
    fetch_outcome(i, outcome, sizeof outcome);
    fprintf(stderr, "trackfeed: %s: nothing cached (%s)\n", fetch_url(i), outcome);
}

int sources_load(const char *tle_path, size_t url_count, double now, const tle_file *previous, tle_file *out)
{
    memset(out, 0, sizeof *out);
    tle_file refused;
    memset(&refused, 0, sizeof refused);
    if (tle_path)
        load_one(tle_path, tle_path, -1, now, &refused, out);
    for (size_t i = 0; i < url_count; i++) {
        char path[FETCH_PATH_SIZE + 16];
        if (fetch_cached(i, path, sizeof path))
            load_one(path, fetch_url(i), (long)i, now, &refused, out);
        else
            nothing_cached(i);
    }
    keep_previous(out, &refused, previous);
    tle_file_free(&refused);
    keep_each_once(out);
    if (out->count)
        return 1;
    if (tle_path && !url_count)
        fprintf(stderr, "trackfeed: %s: no element sets\n", tle_path);
    else
        fprintf(stderr, "trackfeed: no element sets to track\n");
    return 0;
}
