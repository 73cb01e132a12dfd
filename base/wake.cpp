// The control cycle's wake-up call, one atomic pointer that any thread reads.
#include "base/wake.h"

#include <atomic>

static std::atomic<void (*)(void)> wake_call{nullptr};

void wake_install(void (*wake)(void)) { wake_call.store(wake); }

void wake_cycle(void)
{
    void (*wake)(void) = wake_call.load();
    if (wake)
        wake();
}
