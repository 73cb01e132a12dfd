// Stand-in until this module is built.
#include "config/cfg.h"

int cfg_open(const char *) { return 0; }
void cfg_close(void) {}
int cfg_next_line(void) { return 0; }
int cfg_line_number(void) { return 0; }
void cfg_skip_blanks(void) {}
int cfg_keyword(const char *) { return 0; }
int cfg_equals(void) { return 0; }
int cfg_comma(void) { return 0; }
int cfg_integer(int64_t *) { return 0; }
char *cfg_quoted(void) { return nullptr; }
