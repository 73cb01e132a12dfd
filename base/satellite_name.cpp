// Satellite names made safe to print and to keep in records.
#include "base/satellite_name.h"

static const unsigned char DEL = 127;

void satellite_name_blank_controls(char *name, size_t size)
{
    for (size_t i = 0; i < size && name[i]; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c < ' ' || c == DEL)
            name[i] = ' ';
    }
}
