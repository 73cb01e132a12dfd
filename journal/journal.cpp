// Stand-in until this module is built.
#include "journal/journal.h"

void journal_write_minute(const struct tm *) {}
