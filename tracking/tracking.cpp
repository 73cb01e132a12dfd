// The tracking record receiver, which turns each record of the tracking program
// into the satellite's name, position and tracks and, in automatic operation,
// the antenna's automatic target; and the local datagram socket that carries
// those records to the main window.
//
// Threads: everything here runs on the user-interface thread. The socket is
// non-blocking and read only by tracking_socket_drain, which the main window
// calls when the socket becomes readable; the receiver writes the station state
// that the control cycle and the sky plot read on the same thread.
#include "tracking/plan.h"
#include "tracking/tracking.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/log.h"
#include "base/satellite_name.h"
#include "base/station.h"
#include "base/ui.h"
#include "config/elevation_limit.h"
#include "tracking/pass.h"
#include "tracking/record.h"

// An elevation at or below this means the tracking program follows no satellite.
static const double NO_SATELLITE_ELEVATION = -5.0;
// Datagrams read per drain call; the notifier fires again for the rest.
enum { DRAIN_BATCH = 64 };

static struct {
    int fd;
    int error;
    char path[sizeof(((sockaddr_un *)0)->sun_path)];
    dev_t dev;  // the socket file we bound, so that close removes only ours
    ino_t ino;
} trk = {-1, TRACKING_SOCKET_OK, "", 0, 0};

// ---- The receiver ----

// Installed once at start-up, outside the state a reset clears.
static void (*tracking_record_hook)(uint32_t now);

void tracking_set_record_hook(void (*hook)(uint32_t now))
{
    tracking_record_hook = hook;
}

static int class_matches(const char *sender_class)
{
    if (!sender_class)
        return 0;
    const char *want = TRACKING_SENDER_CLASS;
    for (size_t i = 0;; i++) {
        unsigned char a = (unsigned char)sender_class[i], b = (unsigned char)want[i];
        if (a >= 'a' && a <= 'z')
            a = (unsigned char)(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = (unsigned char)(b - 'a' + 'A');
        if (a != b)
            return 0;
        if (!a)
            return 1;
    }
}

// Rounding as the station rounds: x + 0.5 truncated; callers keep x in range.
static int round_half(double x)
{
    return (int)(x + 0.5);
}

static void copy_name(const char *name)
{
    size_t n = 0;
    while (n < TRACKING_NAME_MAX && name[n])
        n++;
    memcpy(station.tracking.satellite_name, name, n);
    station.tracking.satellite_name[n] = 0;
    satellite_name_blank_controls(station.tracking.satellite_name, n);
}

// The plot position is always brought into [0, 360) and [0, 90]: one turn off a
// full turn as the tracking program may send it, and the remainder of anything
// larger, so that nothing out of range reaches the plot or the pass geometry.
static void set_plot_position(double azimuth, double elevation)
{
    double az = azimuth;
    if (az >= 360.0)
        az -= 360.0;
    if (az >= 360.0)
        az = fmod(az, 360.0);
    if (az < 0.0)
        az = 0.0;
    station.tracking.azimuth_deg = az;
    station.tracking.elevation_deg = elevation >= 90.0 ? 90.0 : elevation < 0.0 ? 0.0 : elevation;
}

// The automatic target from the record as received. A negative azimuth aims
// where the plot shows the satellite, at 0.
// A record at the zenith sets no target, but a client's command to it does.
static void set_automatic_target(const tracking_record *rec, int zenith_allowed)
{
    double az = rec->azimuth < 0.0 ? 0.0 : rec->azimuth;
    double el = rec->elevation < 0.0 ? 0.0 : rec->elevation;
    if (!(az < 360.0 && (el < 90.0 || (zenith_allowed && el == 90.0))))
        return;

    int edit_az = round_half(az);
    if (edit_az == 360)
        edit_az = 0;
    int edit_el = round_half(el);
    int limit = elevation_limit_at(edit_az);
    station.target.edit_azimuth_deg = (int16_t)edit_az;
    station.target.edit_elevation_deg = (int16_t)(edit_el < limit ? limit : edit_el);
    station.target.edits_refresh = 1;

    int auto_az = round_half(az * 10.0);
    if (auto_az == 3600)
        auto_az = 0;
    int auto_el = round_half(el * 10.0);
    int m = elevation_limit_tenths(auto_az);
    station.target.azimuth_tenths = (int16_t)auto_az;
    station.target.elevation_tenths = (int16_t)(auto_el < m ? m : auto_el);

    // The report prints the distance as an integer; a value that is no number
    // at all is kept as 0 rather than handed on.
    station.tracking.distance = isfinite(rec->distance) ? rec->distance : 0.0;
    station.target.changed = 1;
}

static void take_record(const tracking_record *rec, int zenith_allowed)
{
    station.tracking.reception = 2;
    copy_name(rec->name);
    memcpy(station.tracking.future_track, rec->future_track, sizeof station.tracking.future_track);
    memcpy(station.tracking.past_track, rec->past_track, sizeof station.tracking.past_track);
    station.tracking.track_color = rec->color;
    set_plot_position(rec->azimuth, rec->elevation);
    if (station.operation.automatic)
        set_automatic_target(rec, zenith_allowed);
}

// What a record does once it has passed the sender, rate and kind checks,
// whichever way it came: the tracking state, the name, the tracks, the plot
// position and, in automatic operation, the target.
static void accept_record(const tracking_record *rec, int zenith_allowed)
{
    station.tracking.reception = 1;
    station.tracking.satellite_name[0] = 0;
    station.tracking.from_client = 0;
    // A record without a usable position (no satellite, or an azimuth that is
    // no number) empties the name and keeps everything else as it was.
    if (rec->elevation > NO_SATELLITE_ELEVATION && isfinite(rec->azimuth))
        take_record(rec, zenith_allowed);
    ui.set_text(UI_SATNAME, station.tracking.satellite_name);
}

static void record_taken(void)
{
    if (tracking_record_hook)
        tracking_record_hook(station.tracking.last_record_tick_ms);
}

void tracking_receive(const char *sender_class, uint32_t kind, uint32_t size, const void *data)
{
    if (!class_matches(sender_class))
        return;
    station.operation.safe_mode = 0;

    uint32_t now = clock_tick();
    if (now - station.tracking.last_record_tick_ms <= TRACKING_RATE_LIMIT_MS)
        return;
    station.tracking.last_record_tick_ms = now;

    if (kind != TRACKING_KIND_TAG || size < TRACKING_RECORD_SIZE || !data)
        return;
    tracking_record rec;
    record_decode((const uint8_t *)data, &rec);
    accept_record(&rec, 0);
    if (settings.planned && station.tracking.satellite_name[0])
        plan_record(now);
    record_taken();
}

// ---- Network clients ----

// A client's position as a record: its address for the name, and a predicted
// track that stays at the position, so that the pass geometry's lead target is
// the position itself and the plot draws no line away from it.
static void client_record(double az, double el, const char *who, tracking_record *rec)
{
    memset(rec, 0, sizeof *rec);
    snprintf(rec->name, sizeof rec->name, "%s", who ? who : "");
    rec->azimuth = az;
    rec->elevation = el;
    for (int i = 0; i < TRACK_POINTS; i++) {
        rec->future_track[i].azimuth = rec->past_track[i].azimuth = az * 1000.0;
        rec->future_track[i].elevation = rec->past_track[i].elevation = el * 1000.0;
    }
    rec->color = TRACKING_CLIENT_COLOR;
}

int tracking_steer(double azimuth, double elevation, const char *who)
{
    if (!station.operation.automatic)
        return TRACKING_STEER_MANUAL;
    if (!(azimuth >= 0.0 && azimuth <= 360.0 && elevation >= 0.0 && elevation <= 90.0))
        return TRACKING_STEER_RANGE;
    if (azimuth == 360.0)
        azimuth = 0.0;
    tracking_record rec;
    client_record(azimuth, elevation, who, &rec);
    station.operation.safe_mode = 0;
    station.tracking.last_record_tick_ms = clock_tick();
    accept_record(&rec, 1);
    station.tracking.from_client = 1;
    record_taken();
    // Each command is planned afresh: a move still under way is not waited
    // for, so the last command wins at once.
    pass_reset();
    return TRACKING_STEER_OK;
}

int tracking_steer_stop(const char *who)
{
    if (!station.operation.automatic)
        return TRACKING_STEER_MANUAL;
    if (!station.link.status_valid)
        return TRACKING_STEER_NO_STATUS;
    double az = fmod(station.antenna.azimuth_tenths / 10.0, 360.0);
    double el = station.antenna.elevation_tenths / 10.0;
    az = az < 0.0 ? az + 360.0 : az;
    el = el < 0.0 ? 0.0 : el > 90.0 ? 90.0 : el;
    tracking_steer(az, el, who);
    // The antenna is at the position already, inside the hysteresis, where
    // the lead target would stay wherever it was going: hold it here instead.
    station.target.sent_azimuth_tenths = (int16_t)round_half(station.tracking.azimuth_deg * 10.0);
    station.target.sent_elevation_tenths = (int16_t)round_half(station.tracking.elevation_deg * 10.0);
    return TRACKING_STEER_OK;
}

int tracking_steer_park(void)
{
    if (!station.operation.automatic)
        return TRACKING_STEER_MANUAL;
    station.operation.safe_mode = 1;
    return TRACKING_STEER_OK;
}

void tracking_steer_alive(void)
{
    station.tracking.last_record_tick_ms = clock_tick();
}

int tracking_datagram(const uint8_t *buf, size_t len)
{
    tracking_message m;
    if (!record_message_decode(buf, len, &m))
        return 0;
    tracking_receive(m.sender_class, m.kind, m.size, m.data);
    return 1;
}

// ---- The socket ----

int tracking_credentials_allowed(const struct msghdr *msg)
{
    if (msg->msg_flags & MSG_CTRUNC)
        return 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(msg); c; c = CMSG_NXTHDR((msghdr *)msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS ||
            c->cmsg_len < CMSG_LEN(sizeof(ucred)))
            continue;
        ucred cred;
        memcpy(&cred, CMSG_DATA(c), sizeof cred);
        return cred.uid == geteuid() || cred.uid == 0;
    }
    return 0;
}

// Descriptors a sender passed along are never used; close them so that none leaks.
static void close_passed_fds(msghdr *msg)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(msg); c; c = CMSG_NXTHDR(msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len < CMSG_LEN(0))
            continue;
        size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < n; i++) {
            int fd;
            memcpy(&fd, CMSG_DATA(c) + i * sizeof fd, sizeof fd);
            close(fd);
        }
    }
}

void tracking_socket_path(char *out, size_t size)
{
    if (!size)
        return;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    int n;
    if (settings.socket_path[0])
        n = snprintf(out, size, "%s", settings.socket_path);
    else if (runtime && runtime[0])
        n = snprintf(out, size, "%s/velkor-rotator-controller.sock", runtime);
    else
        n = snprintf(out, size, "/tmp/velkor-rotator-controller-%u.sock", (unsigned)getuid());
    if (n < 0 || (size_t)n >= size)
        out[0] = 0;
}

// The log is Windows-1250 whatever the locale, so the reason goes in as the
// error's symbolic name rather than the locale's translated sentence.
static int fail(int error, const char *format, const char *path)
{
    trk.error = error;
    const char *name = strerrorname_np(errno);
    log_printf(format, path, name ? name : "?");
    return -1;
}

static void fill_address(sockaddr_un *addr, const char *path)
{
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    memcpy(addr->sun_path, path, strlen(path));
}

// Clears the way for bind: nothing there, or a stale socket that nobody listens
// on (removed). Anything else stays as it is and fails the open.
static int clear_stale(const char *path, const sockaddr_un *addr)
{
    struct stat st;
    if (lstat(path, &st) != 0) {
        if (errno == ENOENT)
            return 1;
        fail(TRACKING_SOCKET_SYSTEM, "TRACK: nemohu prověřit soket \"%s\" (%s).\n", path);
        return 0;
    }
    if (!S_ISSOCK(st.st_mode)) {
        errno = EEXIST;
        fail(TRACKING_SOCKET_NOT_A_SOCKET,
             "TRACK: na místě soketu \"%s\" je jiný soubor, nechávám ho (%s).\n", path);
        return 0;
    }
    int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        fail(TRACKING_SOCKET_SYSTEM, "TRACK: nemohu vytvořit soket \"%s\" (%s).\n", path);
        return 0;
    }
    int live = connect(probe, (const sockaddr *)addr, sizeof *addr) == 0;
    int saved = live ? EADDRINUSE : errno;
    close(probe);
    // Only a refused connection proves the file stale; a live socket, or one
    // we may not even probe, belongs to someone else.
    if (saved != ECONNREFUSED && saved != ENOENT) {
        errno = saved;
        fail(TRACKING_SOCKET_IN_USE, "TRACK: soket \"%s\" už používá jiná běžící konzole (%s).\n",
             path);
        return 0;
    }
    if (unlink(path) != 0 && errno != ENOENT) {
        fail(TRACKING_SOCKET_SYSTEM, "TRACK: nemohu odstranit starý soket \"%s\" (%s).\n", path);
        return 0;
    }
    return 1;
}

static int bind_socket(const char *path, const sockaddr_un *addr)
{
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(TRACKING_SOCKET_SYSTEM, "TRACK: nemohu vytvořit soket \"%s\" (%s).\n", path);
    int on = 1;
    struct stat st;
    // The mode is set right after bind; a datagram slipping into that moment
    // still meets the credential check.
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        bind(fd, (const sockaddr *)addr, sizeof *addr) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return fail(saved == EADDRINUSE ? TRACKING_SOCKET_IN_USE : TRACKING_SOCKET_SYSTEM,
                    "TRACK: nemohu vytvořit soket \"%s\" (%s).\n", path);
    }
    if (chmod(path, 0600) != 0 || lstat(path, &st) != 0) {
        int saved = errno;
        close(fd);
        unlink(path);
        errno = saved;
        return fail(TRACKING_SOCKET_SYSTEM, "TRACK: nemohu nastavit práva soketu \"%s\" (%s).\n",
                    path);
    }
    trk.dev = st.st_dev;
    trk.ino = st.st_ino;
    return fd;
}

int tracking_socket_open(const char *path)
{
    tracking_socket_close();
    char fallback[sizeof trk.path + 1];
    if (!path || !path[0]) {
        tracking_socket_path(fallback, sizeof fallback);
        path = fallback;
    }
    if (!path[0] || strlen(path) >= sizeof trk.path) {
        errno = ENAMETOOLONG;
        return fail(TRACKING_SOCKET_BAD_PATH, "TRACK: nepoužitelná cesta soketu \"%s\" (%s).\n",
                    path);
    }
    sockaddr_un addr;
    fill_address(&addr, path);
    if (!clear_stale(path, &addr))
        return -1;
    int fd = bind_socket(path, &addr);
    if (fd < 0)
        return -1;
    trk.fd = fd;
    trk.error = TRACKING_SOCKET_OK;
    snprintf(trk.path, sizeof trk.path, "%s", path);
    return fd;
}

int tracking_socket_last_error(void)
{
    return trk.error;
}

int tracking_socket_fd(void)
{
    return trk.fd;
}

// One datagram off the socket; answers 0 when none is waiting.
static int read_one(void)
{
    uint8_t buf[MESSAGE_MAX];
    union {
        cmsghdr align;
        char bytes[CMSG_SPACE(sizeof(ucred))];
    } control;
    iovec iov = {buf, sizeof buf};
    msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.bytes;
    msg.msg_controllen = sizeof control.bytes;

    ssize_t got = recvmsg(trk.fd, &msg, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
    if (got < 0)
        return errno == EINTR;
    close_passed_fds(&msg);
    if (!tracking_credentials_allowed(&msg))
        return 1;
    if ((msg.msg_flags & MSG_TRUNC) || (size_t)got > sizeof buf)
        return 1;
    tracking_datagram(buf, (size_t)got);
    return 1;
}

void tracking_socket_drain(void)
{
    for (int i = 0; i < DRAIN_BATCH && trk.fd >= 0; i++)
        if (!read_one())
            break;
}

void tracking_socket_close(void)
{
    if (trk.fd < 0)
        return;
    close(trk.fd);
    trk.fd = -1;
    struct stat st;
    if (lstat(trk.path, &st) == 0 && st.st_dev == trk.dev && st.st_ino == trk.ino)
        unlink(trk.path);
    trk.path[0] = 0;
}

void tracking_reset(void)
{
    tracking_socket_close();
    trk.error = TRACKING_SOCKET_OK;
}
