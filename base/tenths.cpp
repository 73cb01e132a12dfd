// Tenths as text with one decimal place.
#include "base/tenths.h"

#include <stdio.h>

int tenths_text(char *out, size_t size, int64_t tenths)
{
    // The magnitude as unsigned, so that the most negative value has one too.
    uint64_t v = tenths < 0 ? 0 - (uint64_t)tenths : (uint64_t)tenths;
    return snprintf(out, size, "%s%llu.%llu", tenths < 0 ? "-" : "", (unsigned long long)(v / 10),
                    (unsigned long long)(v % 10));
}
