// Cost of the journal's two operations in a temporary folder: writing one
// minute record into an existing day's file, and creating a day's file whole.
// Prints the median and the spread over the repetitions.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "base/station.h"
#include "journal/journal.h"

// Sorts the caller's vector in place, which bench_report relies on for its minimum and maximum. An
// even count gives the upper middle value: 50 runs pick index 25. The vector must not be empty.
static double bench_median(std::vector<double> &v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

static void bench_report(const char *what, std::vector<double> &us)
{
    double median = bench_median(us);
    printf("%-28s median %9.1f us   min %9.1f us   max %9.1f us   (%zu runs)\n", what, median, us.front(),
           us.back(), us.size());
}

static double bench_time_us(const struct tm *t)
{
    auto start = std::chrono::steady_clock::now();
    journal_write(t);
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count();
}

int main(int argc, char **argv)
{
    int records = argc > 1 ? atoi(argv[1]) : 2000;
    int creations = argc > 2 ? atoi(argv[2]) : 50;
    // atoi gives 0 for text that is not a number, so that ends here too, and both vectors get at
    // least one sample.
    if (records < 1 || creations < 1) {
        fprintf(stderr, "usage: bench_journal [records [creations]]\n");
        return 2;
    }
    char dir[] = "/tmp/zendro-bench-journal-XXXXXX";
    if (!mkdtemp(dir)) {
        perror("mkdtemp");
        return 1;
    }
    station_reset();
    snprintf(settings.journal_folder, sizeof settings.journal_folder, "%s", dir);
    strcpy(station.tracking.satellite_name, "NOAA 19");
    struct tm t = {};
    // tm_year counts from 1900 and tm_mon from 0, so this is 22 December 2026.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 22;
    char path[2048];
    journal_path(&t, path, sizeof path);

    std::vector<double> create_us;
    for (int i = 0; i < creations; i++) {
        // Without this, only the first pass would create the file. The last pass leaves it in
        // place for the record loop.
        unlink(path);
        create_us.push_back(bench_time_us(&t));  // creation plus the first record
    }
    std::vector<double> record_us;
    for (int i = 0; i < records; i++) {
        // One minute per record, wrapping after 1440: i = 1500 gives 01:00 again, on the same
        // date.
        t.tm_hour = (i / 60) % 24;
        t.tm_min = i % 60;
        station.antenna.azimuth_tenths = (int16_t)(i % 3600);
        record_us.push_back(bench_time_us(&t));
    }
    bench_report("day file creation + record", create_us);
    bench_report("one minute record", record_us);
    std::error_code ec;
    // With an error_code, a failed removal does not throw.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
