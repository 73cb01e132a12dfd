// The tracks of a tracking record, from any source of look angles.
#include "tools/trackfeed/feed_record.h"

void feed_fill_tracks(tracking_record *rec, feed_look_fn look, const void *context)
{
    for (int j = 0; j < TRACK_POINTS; j++) {
        double az, el;
        look(context, j + 1, &az, &el);
        rec->future_track[j].azimuth = az * 1000.0;
        rec->future_track[j].elevation = el * 1000.0;
        look(context, -(j + 1), &az, &el);
        rec->past_track[j].azimuth = az * 1000.0;
        rec->past_track[j].elevation = el * 1000.0;
    }
}
