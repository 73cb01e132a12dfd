// Cost of one paint of the sky plot at the control dialog's size, with a pass,
// its tracks and a four-point elevation limit, on the offscreen platform. The
// plot repaints after every controller response, so this bounds how much of
// the user-interface thread it takes. Prints the median and the spread.
#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/station.h"
#include "config/elevation_limit.h"
#include "console/skyplot_qt.h"

static void bench_pass(void)
{
    strcpy(station.tracking.satellite_name, "NOAA 19");
    station.tracking.track_color = 0x0000D0FF;
    for (int i = 0; i < TRACK_POINTS; i++) {
        station.tracking.past_track[i] = {(200 - i) * 1000.0, (40 - i * 0.5) * 1000};
        station.tracking.future_track[i] = {(200 + i) * 1000.0, (40 + i * 0.5) * 1000};
    }
    station.tracking.azimuth_deg = 200;
    station.tracking.elevation_deg = 40;
    station.antenna.azimuth_tenths = 1995;
    station.antenna.elevation_tenths = 398;
    station.antenna.wanted_azimuth_tenths = 2010;
    station.antenna.wanted_elevation_tenths = 401;
    for (int i = 0; i < RECEPTION_SECONDS; i++) station.history.reception[i] = (uint8_t)(i % 3);
}

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    station_reset();
    static limit_point points[4] = {{0, 5, &points[1]}, {90, 15, &points[2]}, {180, 5, &points[3]},
                                    {270, 10, nullptr}};
    limit_points = points;
    bench_pass();
    QWidget *plot = skyplot_create(nullptr);
    plot->resize(563, 575);  // 375 x 354 dialog units
    QPixmap target(plot->size());
    plot->render(&target);
    const int runs = 2000;
    std::vector<double> us;
    for (int i = 0; i < runs; i++) {
        auto t0 = std::chrono::steady_clock::now();
        plot->render(&target);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    printf("sky plot paint   median %8.1f us   min %8.1f us   max %8.1f us   (%d runs)\n", us[us.size() / 2],
           us.front(), us.back(), runs);
    delete plot;
    limit_points = nullptr;
    return 0;
}
