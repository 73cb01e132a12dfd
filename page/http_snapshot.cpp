// Snapshots of the station for the HTTP server: two JSON documents and the
// metrics text, built on the user-interface thread and published under one
// lock with a number that the event stream's readers wait on.
#include "page/http_snapshot.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/station.h"
#include "page/http_metrics.h"
#include "page/http_scene.h"
#include "page/http_status.h"
#include "page/json.h"

static struct {
    std::mutex lock;
    std::condition_variable changed;
    std::string status;   // guarded by lock
    std::string metrics;  // guarded by lock
    std::string scene;    // written under lock, by the UI thread only, which may read it without
    uint64_t seq;         // guarded by lock
    int closed;           // guarded by lock
    // UI thread only:
    uint64_t taken;
    uint32_t last_tick;
    uint64_t last_key;
    json_buf buf;
} snap;

void http_snapshot_take(void)
{
    uint64_t next = snap.taken + 1;
    json_clear(&snap.buf);
    // The static layers depend only on the geometry and the elevation limit,
    // which are fixed once the console runs; they are built once.
    std::string scene;
    if (snap.scene.empty()) {
        http_scene_static_json(&snap.buf);
        if (!snap.buf.failed)
            scene.assign(snap.buf.data, snap.buf.length);
        json_clear(&snap.buf);
    }
    http_status_json(&snap.buf, next);
    if (snap.buf.failed)
        return;  // out of memory: the page keeps the last snapshot
    std::string status(snap.buf.data, snap.buf.length);
    json_clear(&snap.buf);
    http_metrics_text(&snap.buf);
    std::string metrics = snap.buf.failed ? std::string() : std::string(snap.buf.data, snap.buf.length);
    snap.taken = next;
    {
        std::lock_guard<std::mutex> hold(snap.lock);
        snap.status.swap(status);
        if (!metrics.empty())
            snap.metrics.swap(metrics);
        if (!scene.empty())
            snap.scene.swap(scene);
        snap.seq = next;
    }
    snap.changed.notify_all();
}

// The values whose change is worth a snapshot before the period is over.
static uint64_t snapshot_key(void)
{
    return (uint64_t)(uint16_t)station.antenna.azimuth_tenths | (uint64_t)(uint16_t)station.antenna.elevation_tenths << 16 |
           (uint64_t)(uint16_t)(station.antenna.wanted_azimuth_tenths ^ station.antenna.wanted_elevation_tenths) << 32 | (uint64_t)station.operation.automatic << 48 |
           (uint64_t)station.operation.safe_mode << 49 | (uint64_t)(station.tracking.satellite_name[0] != 0) << 50;
}

void http_snapshot_tick(uint32_t now)
{
    uint32_t since = now - snap.last_tick;
    uint64_t key = snapshot_key();
    if (snap.taken && since <= HTTP_SNAPSHOT_PERIOD_MS && (key == snap.last_key || since < HTTP_SNAPSHOT_SOONEST_MS))
        return;
    snap.last_tick = now;
    snap.last_key = key;
    http_snapshot_take();
}

uint32_t http_snapshot_quiet_ms(uint32_t now)
{
    if (!snap.taken)
        return 0;
    // The period's snapshot: the first tick more than the period after the last.
    int32_t left = (int32_t)(snap.last_tick + HTTP_SNAPSHOT_PERIOD_MS + 1u - now);
    // A changed key is taken on the first tick the soonest rule allows.
    if (snapshot_key() != snap.last_key) {
        int32_t soonest = (int32_t)(snap.last_tick + HTTP_SNAPSHOT_SOONEST_MS - now);
        if (soonest < left)
            left = soonest;
    }
    return left < 0 ? 0u : (uint32_t)left;
}

uint64_t http_snapshot_copy(std::string *status, std::string *scene)
{
    std::lock_guard<std::mutex> hold(snap.lock);
    if (status)
        *status = snap.status;
    if (scene)
        *scene = snap.scene;
    return snap.seq;
}

uint64_t http_snapshot_copy_metrics(std::string *metrics)
{
    std::lock_guard<std::mutex> hold(snap.lock);
    *metrics = snap.metrics;
    return snap.metrics.empty() ? 0 : snap.seq;
}

int http_snapshot_wait(uint64_t seen, int timeout_ms)
{
    std::unique_lock<std::mutex> hold(snap.lock);
    snap.changed.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                          [seen] { return snap.closed || snap.seq > seen; });
    if (snap.closed)
        return -1;
    return snap.seq > seen;
}

void http_snapshot_close(void)
{
    {
        std::lock_guard<std::mutex> hold(snap.lock);
        snap.closed = 1;
    }
    snap.changed.notify_all();
}

void http_snapshot_reset(void)
{
    {
        std::lock_guard<std::mutex> hold(snap.lock);
        snap.status.clear();
        snap.metrics.clear();
        snap.scene.clear();
        snap.seq = 0;
        snap.closed = 0;
    }
    snap.taken = 0;
    snap.last_tick = 0;
    snap.last_key = 0;
    json_free(&snap.buf);
}
