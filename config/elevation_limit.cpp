// Stand-in until this module is built.
#include "config/elevation_limit.h"

limit_point *limit_points;
int elevation_limit_load(void) { return 0; }
int16_t elevation_limit_at(int16_t) { return 0; }
void elevation_limit_reset(void) { limit_points = nullptr; }
