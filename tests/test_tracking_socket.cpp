// The tracking socket: its path rule, mode 0600, stale and live files, the
// credential check, short and oversize datagrams; and trackfeed sending through
// it (layout, simulated passes, retrying, stopping).
#include "tests/scratch_folder.h"
#include "tracking/tracking.h"
#include "tracking/tracking_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "open_fds.h"
#include "trackfeed_child.h"
#include "tracking/record.h"

namespace {

// The path must be shorter than sun_path, as its length is not checked here. The zeroed structure
// supplies the terminator.
sockaddr_un address_of(const std::string &path)
{
    sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, path.c_str(), path.size());
    return a;
}

// Builds a message with the program's own encoders, whereas the receiver tests lay theirs out by
// hand. Fields not given stay 0 through the memset. The vector is cut to the length the encoder
// reports, so a class that does not fit gives an empty message.
std::vector<uint8_t> message(const char *name, double az, double el,
                             const char *cls = TRACKING_SENDER_CLASS)
{
    tracking_record rec;
    memset(&rec, 0, sizeof rec);
    snprintf(rec.name, sizeof rec.name, "%s", name);
    rec.azimuth = az;
    rec.elevation = el;
    uint8_t data[RECORD_SIZE];
    record_encode(&rec, data);
    std::vector<uint8_t> m(MESSAGE_HEADER_SIZE + RECORD_SIZE);
    size_t n = record_message_encode(cls, TRACKING_KIND_TAG, data, RECORD_SIZE, m.data(), m.size());
    m.resize(n);
    return m;
}

// Sends from a new unnamed socket and reports success just when the datagram went out whole. The
// kernel has queued it by the time this returns, so a drain right afterwards finds it without
// waiting.
int send_to(const std::string &path, const std::vector<uint8_t> &d)
{
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a = address_of(path);
    ssize_t n = sendto(fd, d.data(), d.size(), 0, (const sockaddr *)&a, sizeof a);
    close(fd);
    return n == (ssize_t)d.size();
}

class TrackingSocketTest : public testing::Test {
protected:
    // Holds a fresh template for each test, as gtest makes a new object per test and SetUp runs
    // once on it, unlike in the receiver tests.
    char dir[64] = "/tmp/zendro-trksock-XXXXXX";
    std::string path;
    // Descriptors closed in TearDown, so they are released even when an ASSERT leaves the test
    // early.
    std::vector<int> extra_fds;

    void SetUp() override
    {
        ASSERT_FALSE(scratch_open(dir).empty());
        path = std::string(dir) + "/console.sock";
        station_reset();
        tracking_socket_reset();
        station.operation.automatic = 1;
        // The clock stands still here, so two records in one test would fall under the rate limit;
        // the tests send one acceptable record, or reset the state between.
        clock_set_tick(100000);
        log_truncate();
    }
    void TearDown() override
    {
        // Comes before the folder is removed, since the open socket has its file in there.
        tracking_socket_reset();
        for (int fd : extra_fds)
            close(fd);
        scratch_close(dir);
        clock_release();
    }
    // A socket of our own bound at `p`, as another program would hold it.
    int bind_raw(const std::string &p)
    {
        // The caller owns the descriptor. Closing it leaves the file behind, which is how the test
        // for stale files makes one.
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un a = address_of(p);
        EXPECT_EQ(bind(fd, (const sockaddr *)&a, sizeof a), 0);
        return fd;
    }
    std::string logged()
    {
        return scratch_log_text(std::string(dir) + "/Zendro.log");
    }
    // trackfeed is a program of its own; tests that need it skip when it cannot be run, so the
    // socket tests work without it.
    bool trackfeed_built()
    {
        return access(TRACKFEED, X_OK) == 0;
    }
};

TEST_F(TrackingSocketTest, ThePathComesFromTheOptionTheRuntimeFolderOrTmp)
{
    const char *saved = getenv("XDG_RUNTIME_DIR");
    // A copy is needed, because the pointer from getenv may become invalid once setenv changes the
    // variable.
    std::string keep = saved ? saved : "";
    char out[256];

    // Both sources are set at once, which shows that the option goes before the environment.
    snprintf(settings.socket_path, sizeof settings.socket_path, "/run/x/feed.sock");
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    tracking_socket_path(out, sizeof out);
    EXPECT_STREQ(out, "/run/x/feed.sock");

    settings.socket_path[0] = 0;
    tracking_socket_path(out, sizeof out);
    EXPECT_STREQ(out, "/run/user/1000/velkor-rotator-controller.sock");

    unsetenv("XDG_RUNTIME_DIR");
    tracking_socket_path(out, sizeof out);
    // The user's number is part of the name, since /tmp is shared and two users would otherwise
    // meet at one path.
    EXPECT_EQ(std::string(out), "/tmp/velkor-rotator-controller-" + std::to_string(getuid()) + ".sock");

    // A cut path could name some other file, so a buffer of 10 bytes gives an empty string and not
    // the first nine characters.
    tracking_socket_path(out, 10);
    EXPECT_STREQ(out, "") << "a path that does not fit is no path";

    // Later tests run in the same process. If the variable was not set before, the unsetenv above
    // has already restored that.
    if (saved)
        setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

TEST_F(TrackingSocketTest, ADatagramThroughTheSocketReachesTheReceiver)
{
    int fd = tracking_socket_open(path.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(tracking_socket_fd(), fd);
    struct stat st;
    // lstat looks at the entry itself and does not follow a link, so the type and mode belong to
    // the file that was created.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(send_to(path, message("SOCKSAT", 123.4, 45.6)));
    // Runs the whole path in this thread: receive, check the sender, decode, hand over to the
    // receiver. The results can be read as soon as it returns.
    tracking_socket_drain();
    EXPECT_STREQ(station.tracking.satellite_name, "SOCKSAT");
    EXPECT_DOUBLE_EQ(station.tracking.azimuth_deg, 123.4);
    EXPECT_EQ(station.target.azimuth_tenths, 1234);

    tracking_socket_drain();  // nothing waiting: returns at once
    tracking_socket_close();
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "closing removes the socket file";
    EXPECT_EQ(tracking_socket_fd(), -1);
}

TEST_F(TrackingSocketTest, ShortAndOversizeDatagramsAreIgnoredAndTheNextOneIsTaken)
{
    ASSERT_GE(tracking_socket_open(path.c_str()), 0);
    std::vector<uint8_t> good = message("GOOD", 10, 20);
    std::vector<uint8_t> short_one = message("SHORT", 30, 40);
    // The header still claims the full record, so the length is one less than header plus data.
    short_one.resize(short_one.size() - 1);
    std::vector<uint8_t> huge = message("HUGE", 50, 60);
    // A read into a buffer of MESSAGE_MAX bytes would cut this datagram, and its front part alone
    // decodes as valid. The receiver therefore has to notice the cut and drop the whole.
    huge.resize(MESSAGE_MAX + 1000, 0);  // a valid message with garbage behind it

    // Any message of the right class clears safe mode, even one without a usable record, so a 1
    // that stays shows that nothing was handed on.
    station.operation.safe_mode = 1;
    ASSERT_TRUE(send_to(path, short_one));
    ASSERT_TRUE(send_to(path, huge));
    tracking_socket_drain();
    EXPECT_EQ(station.operation.safe_mode, 1) << "neither reached the receiver";
    EXPECT_EQ(station.tracking.reception, 0);

    // Also proves that the rejected datagrams were removed from the queue and did not end the
    // draining for good.
    ASSERT_TRUE(send_to(path, good));
    tracking_socket_drain();
    EXPECT_STREQ(station.tracking.satellite_name, "GOOD");
}

TEST_F(TrackingSocketTest, AStaleFileIsReplacedButALiveSocketIsLeftAlone)
{
    int stale = bind_raw(path);
    // Binding over an existing file fails with EADDRINUSE whether or not somebody listens, so
    // opening has to find out which it is and remove just a dead one.
    close(stale);  // the file stays, nobody listens
    ASSERT_GE(tracking_socket_open(path.c_str()), 0);
    ASSERT_TRUE(send_to(path, message("AFTER", 10, 20)));
    tracking_socket_drain();
    EXPECT_STREQ(station.tracking.satellite_name, "AFTER");
    tracking_socket_close();

    int live = bind_raw(path);
    extra_fds.push_back(live);
    EXPECT_EQ(tracking_socket_open(path.c_str()), -1);
    EXPECT_EQ(tracking_socket_last_error(), TRACKING_SOCKET_IN_USE);
    // The whole log is compared, so a second line would fail the test as well; SetUp emptied it.
    EXPECT_EQ(logged(), "TRACK: soket \"" + path + "\" už používá jiná běžící konzole (EADDRINUSE).\r\n");
    ASSERT_TRUE(send_to(path, message("STILL", 10, 20))) << "the other console keeps its socket";
    char buf[4096];
    // MSG_DONTWAIT makes a lost datagram fail the test at once instead of blocking it.
    EXPECT_GT(recv(live, buf, sizeof buf, MSG_DONTWAIT), 0);
}

TEST_F(TrackingSocketTest, PathsThatAreNoSocketOrTooLongAreRefused)
{
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("operator's notes", f);
    fclose(f);
    EXPECT_EQ(tracking_socket_open(path.c_str()), -1);
    // Removing whatever stands at the path would destroy a file that happens to be there, so the
    // type is checked before anything is replaced.
    EXPECT_EQ(tracking_socket_last_error(), TRACKING_SOCKET_NOT_A_SOCKET);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the file is left as it was";
    EXPECT_NE(logged().find("TRACK: na místě soketu \"" + path + "\""), std::string::npos);

    // 120 characters exceed the 108 bytes of sun_path on Linux, so the path is refused before any
    // system call could see a shortened one.
    std::string long_path = std::string(dir) + "/" + std::string(120, 'x');
    EXPECT_EQ(tracking_socket_open(long_path.c_str()), -1);
    EXPECT_EQ(tracking_socket_last_error(), TRACKING_SOCKET_BAD_PATH);

    // The path is short enough but its folder does not exist, so the failure comes from the system
    // and gets the general code.
    std::string missing = std::string(dir) + "/no/such/folder.sock";
    EXPECT_EQ(tracking_socket_open(missing.c_str()), -1);
    EXPECT_EQ(tracking_socket_last_error(), TRACKING_SOCKET_SYSTEM);
    EXPECT_EQ(tracking_socket_fd(), -1);
    tracking_socket_drain();  // without a socket: nothing happens
}

TEST_F(TrackingSocketTest, TheCredentialCheckWantsThisUserOrRoot)
{
    struct {
        const char *what;
        bool with_credentials;
        uid_t uid;
        int flags;
        int allowed;
    } rows[] = {
        {"this user", true, geteuid(), 0, 1},
        {"root", true, 0, 0, 1},
        {"another user", true, geteuid() + 4242, 0, 0},
        {"no credentials", false, 0, 0, 0},
        {"cut-off control data", true, geteuid(), MSG_CTRUNC, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // The union gives the byte array the alignment of a cmsghdr, which the CMSG macros need.
        union {
            cmsghdr align;
            char bytes[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int))];
        } control;
        // The zeros matter beyond tidiness: CMSG_NXTHDR may look at the length in the next header
        // before that header has been written.
        memset(&control, 0, sizeof control);
        msghdr msg;
        memset(&msg, 0, sizeof msg);
        msg.msg_control = control.bytes;
        msg.msg_controllen = sizeof control.bytes;
        msg.msg_flags = row.flags;
        // Another kind of control message first, which the check must step over.
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        // -1 is no descriptor, so code that closes what it finds here cannot hit an open one.
        int minus_one = -1;
        memcpy(CMSG_DATA(c), &minus_one, sizeof minus_one);
        if (row.with_credentials) {
            c = CMSG_NXTHDR(&msg, c);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_CREDENTIALS;
            c->cmsg_len = CMSG_LEN(sizeof(ucred));
            ucred cred = {getpid(), row.uid, getgid()};
            memcpy(CMSG_DATA(c), &cred, sizeof cred);
        } else {
            // Shortens the control data to the first message, so the check runs to the end without
            // meeting credentials and has to refuse.
            msg.msg_controllen = CMSG_SPACE(sizeof(int));
        }
        // Credentials of the right user are still refused when MSG_CTRUNC is set, as part of the
        // control data is then lacking.
        EXPECT_EQ(tracking_credentials_allowed(&msg), row.allowed);
    }
}

TEST_F(TrackingSocketTest, ADatagramFromAnotherUserIsIgnored)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to send as another user; the check itself is tested above";
    ASSERT_GE(tracking_socket_open(path.c_str()), 0);
    std::vector<uint8_t> d = message("INTRUDER", 10, 20);
    pid_t pid = fork();
    if (pid == 0) {
        // Connect while still allowed to, then send as nobody: the kernel stamps
        // the datagram with the sender's identity at the time of sending.
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un a = address_of(path);
        // The order counts: the socket file has mode 0600, so connecting must come before the
        // change of user, and the group must change before the user, since setgid needs the rights
        // that setuid gives up.
        if (connect(fd, (const sockaddr *)&a, sizeof a) != 0 || setgid(65534) != 0 ||
            setuid(65534) != 0)
            _exit(2);
        // _exit leaves the child without running the test program's exit handlers. The codes tell
        // the failures apart: 2 for the preparation, 3 for the send.
        _exit(send(fd, d.data(), d.size(), 0) == (ssize_t)d.size() ? 0 : 3);
    }
    // The datagram is queued once the child has ended with 0, so the drain below is sure to meet
    // it.
    ASSERT_EQ(child_wait(pid, 5000), 0);
    station.operation.safe_mode = 1;
    tracking_socket_drain();
    EXPECT_EQ(station.operation.safe_mode, 1);
    EXPECT_STREQ(station.tracking.satellite_name, "");

    ASSERT_TRUE(send_to(path, message("OWNER", 10, 20)));
    tracking_socket_drain();
    EXPECT_STREQ(station.tracking.satellite_name, "OWNER");
}

TEST_F(TrackingSocketTest, DescriptorsPassedAlongAreNotKept)
{
    ASSERT_GE(tracking_socket_open(path.c_str()), 0);
    // Counted before the pipe is made; every descriptor this test opens itself is closed again
    // before the second count.
    int before = open_fds();
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    std::vector<uint8_t> d = message("FDS", 10, 20);
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a = address_of(path);
    iovec iov = {d.data(), d.size()};
    union {
        cmsghdr align;
        char bytes[CMSG_SPACE(2 * sizeof(int))];
    } control;
    msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_name = &a;
    msg.msg_namelen = sizeof a;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.bytes;
    msg.msg_controllen = sizeof control.bytes;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(2 * sizeof(int));
    memcpy(CMSG_DATA(c), pipe_fds, sizeof pipe_fds);
    ASSERT_EQ(sendmsg(fd, &msg, 0), (ssize_t)d.size());
    close(fd);
    // The kernel keeps the passed pipe ends alive inside the queued datagram. With our own copies
    // closed, any surplus after the drain comes from ends that receiving placed in this process.
    close(pipe_fds[0]);
    close(pipe_fds[1]);

    tracking_socket_drain();
    EXPECT_EQ(open_fds(), before);
}

TEST_F(TrackingSocketTest, TheSenderLaysOutTheMessageAtItsOffsets)
{
    std::vector<uint8_t> d = message("LAYOUT", 12.5, 34.25);
    ASSERT_EQ(d.size(), 264u + 1700u);
    EXPECT_STREQ((const char *)d.data(), TRACKING_SENDER_CLASS);
    // Low byte first: d[256] is 0xCC and d[259] is 0xDD. The top byte is cast first because 0xDD
    // << 24 does not fit a signed int.
    EXPECT_EQ(d[256] | d[257] << 8 | d[258] << 16 | (uint32_t)d[259] << 24, 0xDDAABBCCu);
    EXPECT_EQ(d[260] | d[261] << 8 | d[262] << 16 | d[263] << 24, 1700);
    EXPECT_STREQ((const char *)d.data() + 264, "LAYOUT");
    double az, el;
    memcpy(&az, d.data() + 264 + 56, 8);
    memcpy(&el, d.data() + 264 + 64, 8);
    EXPECT_EQ(az, 12.5);
    EXPECT_EQ(el, 34.25);

    uint8_t out[300];
    // 256 characters would fill the class field and leave no room for the terminator, so the
    // encoder reports 0.
    std::string long_class(256, 'C');
    EXPECT_EQ(record_message_encode(long_class.c_str(), 1, nullptr, 0, out, sizeof out), 0u);
    // 264 + 100 = 364 bytes do not fit into 300, which also gives 0 and no partial message.
    EXPECT_EQ(record_message_encode("C", 1, d.data(), 100, out, sizeof out), 0u);
}

// ---- trackfeed ----

TEST_F(TrackingSocketTest, TrackfeedSendsAFixedPositionWithNameAndColour)
{
    if (!trackfeed_built())
        GTEST_SKIP() << "trackfeed is not built";
    ASSERT_GE(tracking_socket_open(path.c_str()), 0);
    pid_t pid = trackfeed_spawn({"--socket", path, "--fixed", "123.4,45.6", "--count", "1", "--name",
                       "Dru\xC5\xBEice \xC4\x8C", "--color", "0x123456", "--distance", "2345"});
    // One record and then the end: the child's exit means the datagram is already waiting, so no
    // polling is needed.
    ASSERT_EQ(child_wait(pid, 5000), 0);
    tracking_socket_drain();
    EXPECT_STREQ(station.tracking.satellite_name, "Družice Č");  // sent as UTF-8, kept as Windows-1250
    EXPECT_DOUBLE_EQ(station.tracking.azimuth_deg, 123.4);
    EXPECT_DOUBLE_EQ(station.tracking.elevation_deg, 45.6);
    EXPECT_EQ(station.tracking.track_color, 0x123456u);
    EXPECT_EQ(station.tracking.distance, 2345);
    // Track angles are thousandths of a degree, 123.4 * 1000. With a fixed position even the last
    // point stands at the same place.
    EXPECT_EQ(station.tracking.future_track[49].azimuth, 123400);
}

TEST_F(TrackingSocketTest, TrackfeedStartsAPassAtTheRiseAzimuthOnTheHorizon)
{
    if (!trackfeed_built())
        GTEST_SKIP() << "trackfeed is not built";
    ASSERT_GE(tracking_socket_open(path.c_str()), 0);
    pid_t pid = trackfeed_spawn({"--socket", path, "--rise-az", "100", "--max-elev", "40", "--duration",
                       "60", "--step", "5", "--count", "1"});
    ASSERT_EQ(child_wait(pid, 5000), 0);
    tracking_socket_drain();
    EXPECT_STREQ(station.tracking.satellite_name, "ZENDRO-SAT");
    EXPECT_NEAR(station.tracking.azimuth_deg, 100, 1e-6);
    EXPECT_NEAR(station.tracking.elevation_deg, 0, 1e-6);
    // With an Earth radius of 6371 km the satellite is 7171 km from the centre, and the line to
    // the horizon is the root of 7171² - 6371², about 3291.4.
    EXPECT_NEAR(station.tracking.distance, 3291.4, 1.0) << "slant range to the horizon from 800 km";
    EXPECT_GT(station.tracking.future_track[0].elevation, 0) << "rising";
    EXPECT_LT(station.tracking.past_track[0].elevation, 0) << "below the horizon before the rise";
    double highest = 0;
    for (const track_point &p : station.tracking.future_track)
        highest = fmax(highest, p.elevation);
    // 40000 is 40 degrees in thousandths. The margin of 500, half a degree, is there because the
    // points are samples and need not hit the peak itself.
    EXPECT_NEAR(highest, 40000, 500) << "culminates at the chosen elevation";
}

TEST_F(TrackingSocketTest, TrackfeedFliesItsPassesOneAfterAnotherAndEnds)
{
    if (!trackfeed_built())
        GTEST_SKIP() << "trackfeed is not built";
    // A bare socket in place of the console's, so that records can be counted one by one; the
    // receiver would drop those that come too close together.
    int rx = bind_raw(path);
    extra_fds.push_back(rx);
    // The count has a name of its own; the older spelling still works.
    for (const char *spelling : {"--pass-count", "--passes"}) {
        SCOPED_TRACE(spelling);
        pid_t pid = trackfeed_spawn({"--socket", path, spelling, "2", "--duration", "0.3", "--gap", "0.2",
                                     "--rate", "20"});
        // exited stays -2 while the child has not been collected and becomes -1 if a signal ended
        // it, so neither can pass for a normal exit code.
        int runs = 0, records = 0, exited = -2;
        bool in_pass = false;
        // idle counts the waits of 100 ms that brought nothing, in total and not in a row, so the
        // loop gives up after about 5 seconds of silence. The child's end is looked at just when
        // no record is waiting, so those already queued are read first.
        for (int idle = 0; idle < 50;) {
            pollfd p = {rx, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                idle++;
                int status;
                if (exited == -2 && waitpid(pid, &status, WNOHANG) == pid)
                    exited = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                if (exited != -2)
                    break;
                continue;
            }
            uint8_t buf[MESSAGE_MAX];
            ssize_t n = recv(rx, buf, sizeof buf, 0);
            tracking_message m;
            ASSERT_EQ(record_message_decode(buf, (size_t)n, &m), 1);
            tracking_record rec;
            record_decode(m.data, &rec);
            records++;
            // Uses the receiver's own border: at -5 or below a record means no satellite, which is
            // what fills the gap between two passes.
            bool pass = rec.elevation > -5;
            // Counts the change from gap to pass and not the records, so a pass of many records
            // counts once.
            if (pass && !in_pass)
                runs++;
            in_pass = pass;
        }
        if (exited == -2)
            exited = child_wait(pid, 2000);
        EXPECT_EQ(exited, 0);
        EXPECT_EQ(runs, 2);
        EXPECT_GE(records, 30);
        EXPECT_TRUE(in_pass) << "the last pass ends the feed, with no gap after it";
    }
}

TEST_F(TrackingSocketTest, TrackfeedWaitsForTheConsoleAndStopsOnSigterm)
{
    if (!trackfeed_built())
        GTEST_SKIP() << "trackfeed is not built";
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = trackfeed_spawn({"--socket", path, "--fixed", "10,20", "--rate", "20"}, -1, err[1]);
    // Our copy of the writing end must go, or read would not report the end of the pipe if the
    // child quit early.
    close(err[1]);
    // Nothing to send to yet: trackfeed says it waits, and keeps running.
    std::string said;
    struct pollfd from = {err[0], POLLIN, 0};
    char buf[256];
    ssize_t n;
    // The text may arrive in pieces, so it is gathered until the phrase is complete. Three seconds
    // of silence or a closed pipe end the loop, and the check below then prints what was said.
    while (said.find("waiting for the console") == std::string::npos && poll(&from, 1, 3000) == 1 &&
           (n = read(err[0], buf, sizeof buf)) > 0)
        said.append(buf, (size_t)n);
    EXPECT_NE(said.find("waiting for the console"), std::string::npos) << said;
    // EXPECT and not ASSERT, because leaving the test here would keep the child running without
    // the kill below.
    EXPECT_GE(tracking_socket_open(path.c_str()), 0);
    struct pollfd record = {tracking_socket_fd(), POLLIN, 0};
    EXPECT_EQ(poll(&record, 1, 3000), 1) << "a record once the console listens";
    kill(pid, SIGTERM);
    // 0 is a regular exit: trackfeed has to catch the signal and finish by itself.
    EXPECT_EQ(child_wait(pid, 3000), 0);
    close(err[0]);  // only now: a line written while it stops must not meet a closed pipe
    tracking_socket_drain();
    EXPECT_DOUBLE_EQ(station.tracking.azimuth_deg, 10);
}

TEST_F(TrackingSocketTest, TrackfeedHelpListsItsOptionsAndBadOptionsFail)
{
    if (!trackfeed_built())
        GTEST_SKIP() << "trackfeed is not built";
    int status;
    std::string text = trackfeed_output({"--help"}, &status);
    EXPECT_EQ(status, 0);
    for (const char *opt : {"--socket", "--pass-count", "--passes", "--repeat", "--fixed", "--no-satellite",
                            "--class", "--kind", "--rate", "--name", "--color", "--step"})
        EXPECT_NE(text.find(opt), std::string::npos) << opt;

    // The groups cover an unknown option, a missing value, numbers out of range, half a position,
    // a negative colour, a name of 60 characters where 55 fit, a NaN and a count of zero.
    const std::vector<std::string> bad[] = {
        {"--bogus"}, {"--rate"}, {"--rate", "0"}, {"--max-elev", "91"}, {"--fixed", "10"},
        {"--color", "-1"}, {"--name", std::string(60, 'n')}, {"--duration", "nan"}, {"--pass-count", "0"},
    };
    for (const auto &args : bad) {
        SCOPED_TRACE(args[0]);
        // Status 2 marks a bad command line. The time limit catches a trackfeed that accepts the
        // value and starts sending instead.
        EXPECT_EQ(child_wait(trackfeed_spawn(args), 3000), 2);
    }
}

}  // namespace
