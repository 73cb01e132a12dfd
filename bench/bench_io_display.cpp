// Cost of the I/O dialog's work on the user-interface thread: rendering the
// character generator once, decoding a display answer (80 characters copied
// into the display surface), decoding an I/O status block, and building a
// request. All but the first run inside the 10 ms control-cycle tick.
// Prints the median and the spread over the repetitions.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "console/io_charset.h"
#include "console/io_dialog.h"
#include "link/kom8b.h"

static std::vector<uint8_t> charset(IO_CHARSET_WIDTH * IO_CHARSET_HEIGHT * 3);

static void bench_report(const char *what, std::vector<double> &us)
{
    std::sort(us.begin(), us.end());
    printf("%-26s median %9.2f us   min %9.2f us   max %9.2f us   (%zu runs)\n", what, us[us.size() / 2], us.front(),
           us.back(), us.size());
}

// A long answer fed through the codec, so that kom8b_is_long holds.
static void bench_put_answer(uint8_t command, int seed)
{
    kom8b_reset();
    uint8_t frame[KOM8B_LONG_FRAME] = {KOM8B_LSTART, KOM8B_CONSOLE_ADDRESS, command};
    uint8_t sum = 0;
    for (int i = 0; i < KOM8B_DATA_SIZE; i++) {
        frame[3 + i] = (uint8_t)(seed * 31 + i * 7);
        sum = (uint8_t)(sum + frame[3 + i]);
    }
    frame[3 + KOM8B_DATA_SIZE] = sum;
    frame[4 + KOM8B_DATA_SIZE] = KOM8B_LEND;
    for (uint8_t b : frame)
        kom8b_feed(b);
}

template <class F> static void bench_run(const char *what, int runs, F step)
{
    std::vector<double> us;
    for (int i = 0; i < runs; i++) {
        auto start = std::chrono::steady_clock::now();
        step(i);
        auto end = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    bench_report(what, us);
}

int main(int argc, char **argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 2000;
    if (runs < 1) {
        fprintf(stderr, "usage: bench_io_display [runs]\n");
        return 2;
    }
    kom8b_set_address(KOM8B_CONSOLE_ADDRESS);
    io_dialog_init(0);
    io_charset();  // the first display answer would render it; keep that out of the loop
    bench_run("character generator", runs / 20 + 1, [](int) { io_charset_render(charset.data()); });
    // Only the decoding is timed; the codec's part runs on the link thread.
    std::vector<double> us;
    for (uint8_t command : {235, 234}) {
        us.clear();
        for (int i = 0; i < runs; i++) {
            bench_put_answer(command, i);
            auto start = std::chrono::steady_clock::now();
            io_dialog_response();
            auto end = std::chrono::steady_clock::now();
            us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
        bench_report(command == 235 ? "display answer (235)" : "status block (234)", us);
    }
    kom8b_reset();
    bench_run("request (key press)", runs, [](int i) {
        io_dialog_event(1050, IE_CLICKED, nullptr);
        io_dialog_request((uint32_t)i);
    });
    return 0;
}
