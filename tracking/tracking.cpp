// Stand-in until this module is built.
#include "tracking/tracking.h"

void tracking_receive(const char *, uint32_t, uint32_t, const void *) {}
void tracking_socket_path(char *out, size_t size) { if (size) out[0] = 0; }
int tracking_socket_open(const char *) { return -1; }
void tracking_socket_drain(void) {}
void tracking_socket_close(void) {}
