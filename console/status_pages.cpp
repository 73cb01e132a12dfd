// Stand-in until this module is built.
#include "console/status_pages.h"

const char *status_row_name(int, int) { return ""; }
const char *status_row_value(int, int) { return ""; }
