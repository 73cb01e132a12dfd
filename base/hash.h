// FNV-1a, the hash that remembers what a view last showed (a status row's
// text, the sky plot's scene) so that only what changed is redrawn.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum : uint64_t { HASH_START = 0xcbf29ce484222325u };

// One step: `value` folded into `h`.
inline uint64_t hash_step(uint64_t h, uint32_t value)
{
    return (h ^ value) * 0x100000001b3u;
}

// Every byte of `bytes` folded into `h`, one step each.
inline uint64_t hash_bytes(uint64_t h, const void *bytes, size_t size)
{
    for (const unsigned char *p = (const unsigned char *)bytes; size--; p++)
        h = hash_step(h, *p);
    return h;
}

// Every byte of the terminated `text` folded into `h`, one step each.
inline uint64_t hash_text(uint64_t h, const char *text)
{
    for (const unsigned char *p = (const unsigned char *)text; *p; p++)
        h = hash_step(h, *p);
    return h;
}
