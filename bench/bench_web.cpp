// Measures the web reporting: the cost of one template expansion, the CPU an
// idle worker uses, and the rate of requests to a server on 127.0.0.1.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "base/station.h"
#include "bench/bench_clock.h"
#include "config/web_config.h"
#include "report/report.h"
#include "report/web.h"
#include "tests/web_test_server.h"

// Runs three measurements in one process and prints a line for each. The expansion loop needs only
// station values and a buffer. The idle measurement then starts the worker and leaves it running
// for both request runs, so it has to come before them. The worker is stopped before the server it
// talks to.
static void bench_expand(void)
{
    station.link.status_valid = 1;
    station.sensors.temperature_tenths_c = -123;
    strcpy(station.tracking.satellite_name, "NOAA 19");
    char templ[] = "http://meteo.example/up?t=#TEPLOTA#&ti=#TEPLOTAI#&v=#VITR#&h=#VLHKOST#"
                   "&s=#SATNAME#&az=#AZIMUT#&el=#ELEVACE#&am=#AZIMUTM#&em=#ELEVACEM#";
    char url[REPORT_URL_SIZE];
    const int n = 200000;
    double t0 = bench_seconds(CLOCK_MONOTONIC);
    for (int i = 0; i < n; i++)
        report_expand(templ, url);
    double dt = bench_seconds(CLOCK_MONOTONIC) - t0;
    printf("expand: %d expansions of a %zu-character template, %.2f us each\n", n, strlen(templ), dt / n * 1e6);
}

static void bench_idle(void)
{
    web_start();
    web_connect();
    // Lets the start-up work finish, so that it does not count as idle CPU.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Process CPU time covers every thread, so the worker is counted while this one sleeps: 30 ms
    // over 3.0 s prints 1.0000 %.
    double cpu0 = bench_seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = bench_seconds(CLOCK_MONOTONIC);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double cpu = bench_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0, wall = bench_seconds(CLOCK_MONOTONIC) - wall0;
    printf("idle worker: %.2f ms of CPU in %.1f s (%.4f %%)\n", cpu * 1e3, wall, cpu / wall * 100);
}

static void bench_requests(TestHttpServer &server, size_t body)
{
    const int n = 500;
    std::string url = server.url("/body/" + std::to_string(body));
    double t0 = bench_seconds(CLOCK_MONOTONIC);
    for (int i = 0; i < n; i++) {
        web_handle h = web_submit(url.c_str());
        // Completion is noticed only between sleeps, so each request's time can include 200 us or
        // more of waiting.
        while (!web_is_done(h))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // A failed request is reported but still counts in the average.
        if (web_result(h) != WEB_OK)
            printf("request %d failed: %s\n", i, web_result_name(web_result(h)));
        web_remove(h);
    }
    double dt = bench_seconds(CLOCK_MONOTONIC) - t0;
    printf("requests: %d of %zu bytes one after the other, %.2f ms each, %d left alive\n", n, body,
           dt / n * 1e3, web_live_requests());
}

int main(void)
{
    bench_expand();
    bench_idle();
    TestHttpServer server;
    if (!server.start())
        return 1;
    // Comparing the two sizes separates the fixed cost of a request from that of its body.
    bench_requests(server, 100);
    bench_requests(server, 100000);
    web_stop();
    server.stop();
    return 0;
}
