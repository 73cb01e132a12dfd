// The cost of the pass report, and the size of what it keeps on disk.
//
//   bench_pass_report [--cycle SECONDS]
//
// In simulated time (the tick count set by hand, nothing waits): 15-minute
// passes flown tick by tick, a record every 500 ms through the real receiver
// and a status block every 520 ms, once without the pass report (the record
// hook off: the tick as it was) and once with it; the difference is the
// accounting, given per record, per status block, at the pass's end (log line
// and both files) and spread over the 10 ms ticks of the pass. Then the files
// a month of passes leaves: the month file of 31 days of 100 passes, and the
// 50 samples files of typical and of the largest passes. The rotator's
// logbook is timed beside it: its counting per status block and its file's
// write once a minute.
//
// With --cycle the real control cycle runs against rcu2sim on a pseudo-terminal
// for SECONDS each way, records fed every 500 ms, and the cost of the
// user-interface thread's work per tick (the tick and the receiver) is
// printed without and with the pass report.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "bench/bench_clock.h"
#include "bench/cycle_model.h"
#include "bench/rcu2sim_bench.h"
#include "control/control.h"
#include "control/logbook.h"
#include "control/pass_report.h"
#include "tracking/record.h"
#include "tracking/tracking.h"

enum {
    PASS_S = 15 * 60,
    RECORD_MS = 500,
    BLOCK_MS = 520,  // a status block falls due 500 ms after the last was wanted, and waits for its turn
    PASSES = 5,
    MONTH_DAYS = 31,
    PASSES_A_DAY = 100,
};

static const uint32_t T0 = 0xFFF00000u;

// The satellite `ms` into a pass: across the sky from azimuth 20 to 200, up to 70 degrees.
static void sky_at(uint32_t ms, double *az, double *el)
{
    double f = (double)ms / (PASS_S * 1000.0);
    *az = 20.0 + 180.0 * f;
    *el = 70.0 * sin(M_PI * f);
}

static void send_record(const char *name, uint32_t ms)
{
    static uint8_t bytes[RECORD_SIZE];
    tracking_record rec;
    memset(&rec, 0, sizeof rec);
    snprintf(rec.name, sizeof rec.name, "%s", name);
    sky_at(ms, &rec.azimuth, &rec.elevation);
    record_encode(&rec, bytes);
    tracking_receive(TRACKING_SENDER_CLASS, TRACKING_KIND_TAG, RECORD_SIZE, bytes);
}

// The antenna a little behind the satellite, its azimuth relay on now and then.
static void set_block(uint32_t ms)
{
    double az, el;
    sky_at(ms > 1500 ? ms - 1500 : 0, &az, &el);
    station.antenna.azimuth_tenths = (int16_t)lround(az * 10.0);
    station.antenna.elevation_tenths = (int16_t)lround(el * 10.0);
    int on = ms / 4000 % 2;
    station.antenna.starts_az_plus += on && !station.antenna.output_az_plus;
    station.antenna.output_az_plus = (uint8_t)on;
    station.antenna.starts_unset = 0;
}

struct flight {
    double records_ns, hook_ns, blocks_ns, end_ns, logbook_ns;
    long records, blocks, ticks;
    std::vector<double> per_block;
};

// The pass report's part of a record, timed apart from the receiver around it.
static double hook_ns;

static void timed_record(uint32_t now)
{
    double t = bench_seconds() * 1e9;
    passrep_record(now);
    hook_ns += bench_seconds() * 1e9 - t;
}

// One pass flown tick by tick; the receiver's and the status blocks' time is summed.
static void fly(flight *f, const char *name, int hook)
{
    tracking_set_record_hook(hook ? timed_record : nullptr);
    hook_ns = 0;
    uint32_t first = clock_tick() + 5000;
    for (uint32_t ms = 0; ms <= PASS_S * 1000u; ms += TICK_MS) {
        clock_set_tick(first + ms);
        f->ticks++;
        if (ms % RECORD_MS == 0) {
            double t = bench_seconds() * 1e9;
            send_record(name, ms);
            f->records_ns += bench_seconds() * 1e9 - t;
            f->records++;
        }
        if (ms % BLOCK_MS == 260) {
            set_block(ms);
            double t = bench_seconds() * 1e9;
            passrep_status(first + ms);
            double d = bench_seconds() * 1e9 - t;
            f->blocks_ns += d;
            f->per_block.push_back(d);
            f->blocks++;
            t = bench_seconds() * 1e9;
            logbook_status(first + ms);
            f->logbook_ns += bench_seconds() * 1e9 - t;
        }
    }
    f->hook_ns += hook_ns;
    clock_set_tick(first + PASS_S * 1000u + 2100);
    double t = bench_seconds() * 1e9;
    passrep_aged(clock_tick());
    f->end_ns += bench_seconds() * 1e9 - t;
    log_flush();
}

static void bench_accounting(void)
{
    flight off = {}, on = {};
    for (int i = 0; i < PASSES; i++) {
        fly(&off, "NOAA 19 #33591", 0);
        fly(&on, "NOAA 19 #33591", 1);
    }
    double record = on.hook_ns / on.records;
    double block = on.blocks_ns / on.blocks, block_before = off.blocks_ns / off.blocks;
    double end = on.end_ns / PASSES;
    double accounting = on.hook_ns + on.blocks_ns + on.end_ns;
    printf("passes flown           %d of %d s each way, %ld records and %ld status blocks with the report\n", PASSES,
           PASS_S, on.records, on.blocks);
    printf("record                 %.3f us in the pass report (the receiver around it: %.3f us without the report, "
           "%.3f us with it)\n",
           record / 1e3, off.records_ns / off.records / 1e3, on.records_ns / on.records / 1e3);
    printf("status block           %.3f us with a pass under way (%.3f us without one), p99 %.3f us\n", block / 1e3,
           block_before / 1e3, bench_percentile(on.per_block, 0.99) / 1e3);
    printf("pass end               %.1f us (log line, month line, samples file)\n", end / 1e3);
    printf("logbook                %.3f us a status block (the rotator's counts, every block, in a pass or not)\n",
           (on.logbook_ns + off.logbook_ns) / (on.blocks + off.blocks) / 1e3);
    printf("per 10 ms tick         0 us before (no pass report), %.4f us after with a pass under way (the accounting "
           "spread over the %ld ticks of a pass; %.4f us of it without a pass)\n",
           accounting / on.ticks / 1e3, on.ticks / PASSES, off.blocks_ns / off.ticks / 1e3);
}

// The logbook's state file, written as each minute writes it: new file,
// flushed, renamed, folder flushed.
static void bench_logbook_save(void)
{
    enum { SAVES = 20 };
    std::vector<double> took;
    for (int i = 0; i < SAVES; i++) {
        double t = bench_seconds();
        if (!logbook_save())
            fprintf(stderr, "bench_pass_report: the logbook could not be written\n");
        took.push_back((bench_seconds() - t) * 1e6);
    }
    printf("logbook file           %.0f us a write once a minute (median of %d; the two flushes to the disk), p99 %.0f us\n",
           bench_percentile(took, 0.5), SAVES, bench_percentile(took, 0.99));
}

static long file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

static long folder_size(const std::string &path)
{
    long n = 0;
    std::error_code ec;
    for (auto &e : std::filesystem::directory_iterator(path, ec))
        n += file_size(e.path().string());
    return n;
}

// The month file of a busy month and the samples kept: the passes are
// written as the pass report writes them, figures of a typical pass.
static void bench_sizes(const char *dir)
{
    pass_track *t = new pass_track();
    passrep_last(&t->f);
    passrep_pass(t->f.id, t);
    std::string month = std::string(dir) + "/2026/2026_12_passes.csv";
    unlink(month.c_str());
    for (int i = 0; i < MONTH_DAYS * PASSES_A_DAY; i++) {
        t->f.id = 1000 + i;
        passfile_append(&t->f);
    }
    printf("month file             %ld bytes for %d passes (%d a day), %.0f bytes a line\n", file_size(month),
           MONTH_DAYS * PASSES_A_DAY, PASSES_A_DAY, (double)file_size(month) / (MONTH_DAYS * PASSES_A_DAY));
    std::string kept = std::string(dir) + "/passes";
    std::error_code ec;
    std::filesystem::remove_all(kept, ec);
    for (int i = 0; i < PASS_KEPT; i++) {
        t->f.id = 2000 + i;
        passfile_write_samples(t);
    }
    printf("samples kept           %ld bytes in %d files of %u samples (a %d-minute pass)\n", folder_size(kept),
           PASS_KEPT, t->samples, PASS_S / 60);
    // The largest: every sample at its longest texts, a name of 55 two-byte letters.
    memset(t->f.satellite, '\xC8', PASS_NAME_SIZE - 1);
    t->samples = PASS_SAMPLES_MAX;
    for (uint32_t i = 0; i < PASS_SAMPLES_MAX; i++)
        t->sample[i] = {4294967295u - i, 35999, -8999, -32768, -32768, 17999};
    std::filesystem::remove_all(kept, ec);
    for (int i = 0; i < PASS_KEPT; i++) {
        t->f.id = 3000 + i;
        passfile_write_samples(t);
    }
    printf("samples kept, bound    %ld bytes in %d files of %d samples at their longest\n", folder_size(kept), PASS_KEPT,
           PASS_SAMPLES_MAX);
    delete t;
}

// ---- The real cycle ----

static void cycle_half(double seconds, int hook, std::vector<double> *work)
{
    tracking_set_record_hook(hook ? passrep_record : nullptr);
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    double start = rcu2sim_now_ms(), last_record = -1e9;
    while (rcu2sim_now_ms() - start < seconds * 1000) {
        bench_sleep_after(&next, TICK_MS);
        double t = rcu2sim_now_ms();
        if (t - last_record >= RECORD_MS) {
            send_record("NOAA 19 #33591", (uint32_t)(t - start) % (PASS_S * 1000u));
            last_record = t;
        }
        control_tick();
        work->push_back(rcu2sim_now_ms() - t);
    }
    passrep_aged(clock_tick());
}

static void bench_cycle(double seconds)
{
    std::vector<double> before, after;
    station.operation.automatic = 1;
    control_init(clock_tick());
    cycle_half(seconds, 0, &before);
    cycle_half(seconds, 1, &after);
    double sum_before = 0, sum_after = 0;
    for (double v : before)
        sum_before += v;
    for (double v : after)
        sum_after += v;
    pass_figures f = {};
    passrep_last(&f);
    printf("real cycle, per tick   mean %.4f ms before, %.4f ms after (tick and receiver, %zu + %zu ticks; the pass "
           "after: %lu records, %lu status blocks)\n",
           sum_before / before.size(), sum_after / after.size(), before.size(), after.size(),
           (unsigned long)f.records, (unsigned long)f.status_blocks);
    bench_print("tick, before", before);
    bench_print("tick, after", after);
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--cycle") == 0) {
        char *args[] = {argv[0], argv[2]};
        passrep_reset();
        return rcu2sim_bench("bench_pass_report", 2, args, bench_cycle);
    }
    if (argc != 1) {
        fprintf(stderr, "usage: bench_pass_report [--cycle SECONDS]\n");
        return 2;
    }
    char dir[] = "/tmp/bench_pass_report.XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    station_reset();
    std::string log = std::string(dir) + "/Zendro.log";
    log_set_path(log.c_str());
    log_init();
    snprintf(settings.journal_folder, sizeof settings.journal_folder, "%s", dir);
    struct tm t = {};
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 25, t.tm_hour = 10;
    clock_set_local(&t);
    clock_set_tick(T0);
    passrep_reset();
    passrep_start();
    logbook_reset();
    logbook_start(logbook_day_of(2026, 12, 25));
    bench_accounting();
    bench_logbook_save();
    bench_sizes(dir);
    clock_release();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
