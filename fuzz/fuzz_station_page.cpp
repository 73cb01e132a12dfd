// Arbitrary bytes as the whole station state, turned into the station page's
// documents: both must stay well-formed JSON text (valid UTF-8, no raw
// control character, no NaN or infinity) whatever the values.
#include <stdlib.h>
#include <string.h>

#include "base/station.h"
#include "console/skyplot.h"
#include "page/json.h"
#include "page/http_scene.h"
#include "page/http_status.h"

// Aborts unless the text is UTF-8 without control characters and every word
// outside the strings is true, false or null (JSON has no NaN or infinity).
static void check(const json_buf *b)
{
    if (b->failed || !b->data)
        abort();
    const unsigned char *p = (const unsigned char *)b->data;
    int in_string = 0;
    for (size_t i = 0; i < b->length;) {
        unsigned c = p[i];
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 0;
        if (c < 0x20 || n == 0 || i + n > b->length)
            abort();
        for (size_t k = 1; k < n; k++)
            if ((p[i + k] & 0xC0) != 0x80)
                abort();
        if (in_string && c == '\\') {
            i += 2;
            continue;
        }
        if (c == '"')
            in_string = !in_string;
        if (!in_string && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            size_t len = strspn((const char *)p + i, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
            const char *w = (const char *)p + i;
            if (!((len == 4 && !memcmp(w, "true", 4)) || (len == 5 && !memcmp(w, "false", 5)) ||
                  (len == 4 && !memcmp(w, "null", 4))))
                abort();
            i += len;
            continue;
        }
        i += n;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    memset(&station, 0, sizeof station);
    memcpy(&station, data, size < sizeof station ? size : sizeof station);
    skyplot_reset();
    json_buf b;
    json_init(&b);
    http_status_json(&b, 1);
    check(&b);
    json_clear(&b);
    http_scene_static_json(&b);
    check(&b);
    json_free(&b);
    return 0;
}
