// The network rotator server over real loopback sockets, with this test as the
// event loop: the commands reach the station, eight clients and a polite
// refusal for the ninth, silent clients and one host that cannot lock the
// others out, the liveness of a client that has sent a position, a flood, a
// client that never reads, and the listen and failure log lines.
#include "rotctl/rotctl_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "file_text.h"
#include "loopback.h"
#include "tests/scratch_folder.h"

namespace {

double now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

class RotctlServer : public testing::Test {
protected:
    char dir[64] = "/tmp/zendro-rotctl-XXXXXX";
    std::string log_path;
    std::vector<int> clients;
    int port = 0;

    void SetUp() override
    {
        log_path = scratch_open(dir);
        ASSERT_FALSE(log_path.empty());
        station_reset();
        rotctl_server_reset();
        station.operation.automatic = 1;
        settings.hysteresis = 20;
        listen_address a;
        ASSERT_EQ(listen_address_parse("0", &a), 1);
        ASSERT_GE(rotctl_server_open(&a), 0);
        port = rotctl_server_port();
        ASSERT_GT(port, 0);
    }
    void TearDown() override
    {
        for (int fd : clients)
            close(fd);
        rotctl_server_reset();
        clock_release();
        scratch_close(dir);
    }
    std::string logged()
    {
        return scratch_log_taken(log_path);
    }

    // One turn of the event loop: every descriptor of the server that is ready.
    void pump(int ms = 5)
    {
        std::vector<pollfd> fds;
        fds.push_back({rotctl_server_fd(), POLLIN, 0});
        for (int i = 0; i < ROTCTL_MAX_CLIENTS; i++)
            if (rotctl_server_client_fd(i) >= 0)
                fds.push_back({rotctl_server_client_fd(i), POLLIN | POLLOUT, 0});
        if (poll(fds.data(), fds.size(), ms) <= 0)
            return;
        for (const pollfd &p : fds)
            if (p.revents)
                rotctl_server_ready(p.fd, (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0,
                                    (p.revents & POLLOUT) != 0);
    }
    // A connection from the loopback address `from` (any of 127.0.0.0/8),
    // not yet taken by the server.
    int dial(const char *from = "127.0.0.1", int rcvbuf = 0)
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (rcvbuf)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in source = test_loopback(0);
        inet_pton(AF_INET, from, &source.sin_addr);
        EXPECT_EQ(bind(fd, (sockaddr *)&source, sizeof source), 0);
        sockaddr_in a = test_loopback(port);
        EXPECT_EQ(connect(fd, (sockaddr *)&a, sizeof a), 0);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        clients.push_back(fd);
        return fd;
    }
    // A connection that the server has taken (or refused, after 2 s).
    int connect_client(int rcvbuf = 0, const char *from = "127.0.0.1")
    {
        int fd = dial(from, rcvbuf);
        pump_while_clients(rotctl_server_clients());
        return fd;
    }
    // Whether `fd` is served: its "_" is answered.
    bool served(int fd)
    {
        return ask(fd, "_\n", 44) == "Zendro ground station console, RCU2 rotator\n";
    }
    // Serves, for at most 2 s, while `n` clients are connected.
    void pump_while_clients(int n)
    {
        for (double end = now_ms() + 2000; now_ms() < end && rotctl_server_clients() == n;)
            pump();
    }
    // Sends `text`, serves, and answers what came back once `want` bytes are
    // there (or the connection ended: "<closed>" is added), within 3 s.
    std::string ask(int fd, const std::string &text, size_t want)
    {
        if (!text.empty()) {
            EXPECT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), (ssize_t)text.size());
        }
        std::string got;
        for (double end = now_ms() + 3000; now_ms() < end && got.size() < want;) {
            pump();
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n == 0)
                return got + "<closed>";
            if (n > 0)
                got.append(buf, (size_t)n);
        }
        return got;
    }
    std::string who(int fd)
    {
        sockaddr_in a;
        socklen_t len = sizeof a;
        getsockname(fd, (sockaddr *)&a, &len);
        return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }
};

TEST_F(RotctlServer, CommandsReachTheStationAndItsRules)
{
    EXPECT_EQ(logged(), "ROTCTL: řízení rotátoru po síti naslouchá na 127.0.0.1:" + std::to_string(port) +
                            ".\r\n");
    int c = connect_client();
    EXPECT_EQ(ask(c, "p\n", 8), "RPRT -6\n");  // no status from the RCU2 yet
    station.link.status_valid = 1;
    station.antenna.azimuth_tenths = 1234;
    station.antenna.elevation_tenths = 456;
    EXPECT_EQ(ask(c, "p\n", 13), "123.40\n45.60\n");
    EXPECT_EQ(ask(c, "P 100 30\n", 7), "RPRT 0\n");
    EXPECT_EQ(station.target.azimuth_tenths, 1000);
    EXPECT_EQ(station.target.elevation_tenths, 300);
    EXPECT_STREQ(station.tracking.satellite_name, who(c).c_str());
    EXPECT_EQ(ask(c, "P 400 10\n", 8), "RPRT -1\n");
    EXPECT_EQ(ask(c, "K\n", 7), "RPRT 0\n");
    EXPECT_EQ(station.operation.safe_mode, 1);
    station.operation.automatic = 0;
    EXPECT_EQ(ask(c, "P 10 10\nS\nK\n", 24), "RPRT -9\nRPRT -9\nRPRT -9\n");
    EXPECT_EQ(station.target.azimuth_tenths, 1000);
    EXPECT_EQ(ask(c, "q\n", 1), "<closed>");
    pump_while_clients(1);
    EXPECT_EQ(rotctl_server_clients(), 0);
}

TEST_F(RotctlServer, EightClientsAreServedAndTheNinthIsRefusedPolitely)
{
    for (int i = 0; i < ROTCTL_MAX_CLIENTS; i++)
        connect_client();
    EXPECT_EQ(rotctl_server_clients(), ROTCTL_MAX_CLIENTS);
    int ninth = connect_client();
    EXPECT_EQ(ask(ninth, "", 100), "RPRT -9\n<closed>");
    for (int i = 0; i < ROTCTL_MAX_CLIENTS; i++)
        EXPECT_EQ(ask(clients[i], "+\\stop\n", 13), "stop:\nRPRT -6\n");

    close(clients[0]);
    clients[0] = -1;
    pump_while_clients(ROTCTL_MAX_CLIENTS);
    int again = connect_client();
    EXPECT_EQ(ask(again, "_\n", 44), "Zendro ground station console, RCU2 rotator\n");
    clients.erase(clients.begin());
}

// Connections that never finish a line (one trickles a byte every 5 s) hold
// every slot; once the longest silent has said nothing for more than 30 s, it
// gives way to a newcomer, and a client that keeps talking is never the one.
TEST_F(RotctlServer, AClientSilentForMoreThan30sGivesWayWhenEverySlotIsTaken)
{
    const uint32_t t0 = 700000;
    clock_set_tick(t0);
    int talker = connect_client();  // the first to come, kept by what it says
    std::vector<int> silent;
    for (int i = 1; i < ROTCTL_MAX_CLIENTS; i++) {
        clock_set_tick(t0 + i * 1000);
        silent.push_back(connect_client());
    }
    ASSERT_EQ(rotctl_server_clients(), ROTCTL_MAX_CLIENTS);
    for (uint32_t t = t0; t <= t0 + 1000 + ROTCTL_SILENT_MS; t += 5000) {
        clock_set_tick(t);
        send(silent[0], "P", 1, MSG_NOSIGNAL);  // a line that never ends
        EXPECT_TRUE(served(talker)) << t - t0;
    }
    // Silent for exactly 30 s is not yet too long.
    clock_set_tick(t0 + 1000 + ROTCTL_SILENT_MS);
    EXPECT_EQ(ask(dial(), "", 100), "RPRT -9\n<closed>");

    clock_set_tick(t0 + 1000 + ROTCTL_SILENT_MS + 1);
    int first = dial();
    EXPECT_TRUE(served(first));
    EXPECT_EQ(ask(silent[0], "", 1), "<closed>");
    // The next silent one has 29 s behind it: the one after is refused...
    EXPECT_EQ(ask(dial(), "", 100), "RPRT -9\n<closed>");
    // ...until it too is silent for more than 30 s.
    clock_set_tick(t0 + 2000 + ROTCTL_SILENT_MS + 1);
    int second = dial();
    EXPECT_TRUE(served(second));
    EXPECT_EQ(ask(silent[1], "", 1), "<closed>");
    for (int fd : {talker, first, second, silent[2]})
        EXPECT_TRUE(served(fd));
    EXPECT_EQ(rotctl_server_clients(), ROTCTL_MAX_CLIENTS);
}

// Another host holds at most half the slots, so that it cannot lock out the
// station's own programs; loopback clients are all the station's and are not
// limited (the test counts them as another host to show the limit).
TEST_F(RotctlServer, OneHostOtherThanLoopbackHoldsAtMostHalfTheSlots)
{
    for (int i = 0; i <= ROTCTL_PER_HOST; i++)
        EXPECT_TRUE(served(connect_client(0, "127.0.0.2")));
    rotctl_server_reset();
    listen_address a;
    ASSERT_EQ(listen_address_parse(std::to_string(port).c_str(), &a), 1);
    ASSERT_GE(rotctl_server_open(&a), 0);

    rotctl_server_limit_loopback(1);
    std::vector<int> many;
    for (int i = 0; i < ROTCTL_PER_HOST; i++)
        many.push_back(connect_client(0, "127.0.0.2"));
    EXPECT_EQ(ask(dial("127.0.0.2"), "", 100), "RPRT -9\n<closed>");
    std::vector<int> others;
    for (int i = 0; i < ROTCTL_MAX_CLIENTS - ROTCTL_PER_HOST; i++)
        others.push_back(connect_client(0, i % 2 ? "127.0.0.1" : "127.0.0.3"));
    EXPECT_EQ(rotctl_server_clients(), ROTCTL_MAX_CLIENTS);
    for (int fd : many)
        EXPECT_TRUE(served(fd));
    for (int fd : others)
        EXPECT_TRUE(served(fd));
    // A place it gives up is its own again.
    close(many[0]);
    clients.erase(std::find(clients.begin(), clients.end(), many[0]));
    pump_while_clients(ROTCTL_MAX_CLIENTS);
    EXPECT_TRUE(served(dial("127.0.0.2")));
}

TEST_F(RotctlServer, EveryClientHasTcpKeepalive)
{
    connect_client();
    int fd = rotctl_server_client_fd(0);
    ASSERT_GE(fd, 0);
    struct {
        int level, name, want;
    } options[] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1},
        {IPPROTO_TCP, TCP_KEEPIDLE, 30},  // seconds idle before the first probe
        {IPPROTO_TCP, TCP_KEEPINTVL, 10},
        {IPPROTO_TCP, TCP_KEEPCNT, 3},
    };
    for (const auto &o : options) {
        int value = -1;
        socklen_t len = sizeof value;
        ASSERT_EQ(getsockopt(fd, o.level, o.name, &value, &len), 0);
        EXPECT_EQ(value, o.want) << o.name;
    }
}

// Out of descriptors, a waiting connection that cannot be taken would keep the
// listener readable and the loop spinning: it is shed, and the server stays open.
TEST_F(RotctlServer, AConnectionWaitingWhenNoDescriptorIsLeftIsShed)
{
    int waiting = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = test_loopback(port);
    ASSERT_EQ(connect(waiting, (sockaddr *)&a, sizeof a), 0);
    clients.push_back(waiting);

    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = dup(0)) >= 0;)
        filler.push_back(fd);
    rotctl_server_ready(rotctl_server_fd(), 1, 0);
    pollfd listener = {rotctl_server_fd(), POLLIN, 0};
    int still_readable = poll(&listener, 1, 0);
    for (int fd : filler)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(still_readable, 0);
    EXPECT_EQ(rotctl_server_clients(), 0);
    char c;
    EXPECT_EQ(recv(waiting, &c, 1, 0), 0);
    int next = connect_client();
    EXPECT_EQ(ask(next, "_\n", 44), "Zendro ground station console, RCU2 rotator\n");
}

TEST_F(RotctlServer, OnlyAClientThatHasSentAPositionIsKeptAlive)
{
    const uint32_t t0 = 500000;
    clock_set_tick(t0);
    int poller = connect_client(), steerer = connect_client();
    EXPECT_EQ(ask(poller, "p\n", 8), "RPRT -6\n");
    EXPECT_EQ(station.tracking.last_record_tick_ms, 0u);
    EXPECT_EQ(ask(steerer, "P 10 20\n", 7), "RPRT 0\n");
    EXPECT_EQ(station.tracking.last_record_tick_ms, t0);

    clock_set_tick(t0 + 20000);
    EXPECT_EQ(ask(poller, "p\n", 8), "RPRT -6\n");
    EXPECT_EQ(station.tracking.last_record_tick_ms, t0);
    EXPECT_EQ(ask(steerer, "\\get_info\n", 44), "Zendro ground station console, RCU2 rotator\n");
    EXPECT_EQ(station.tracking.last_record_tick_ms, t0 + 20000);
    // Even a line it cannot make sense of shows that it is there.
    clock_set_tick(t0 + 25000);
    EXPECT_EQ(ask(steerer, "\x01\n", 8), "RPRT -8\n");
    EXPECT_EQ(station.tracking.last_record_tick_ms, t0 + 25000);

    // A connection that closes counts as silence.
    clock_set_tick(t0 + 40000);
    shutdown(steerer, SHUT_RDWR);
    pump_while_clients(2);
    EXPECT_EQ(rotctl_server_clients(), 1);
    EXPECT_EQ(station.tracking.last_record_tick_ms, t0 + 25000);
}

TEST_F(RotctlServer, AFloodIsAnsweredLineByLineInBoundedSteps)
{
    int c = connect_client();
    std::string flood;
    for (int i = 0; i < 100000; i++)
        flood += i % 2 ? "p\n" : "P 1";  // half lines across every packet
    flood += "\r\n";
    size_t sent = 0;
    std::string got;
    for (double end = now_ms() + 20000; now_ms() < end && got.size() < 100000 * 4;) {
        if (sent < flood.size()) {
            ssize_t n = send(c, flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += (size_t)n;
        }
        pump(1);
        char buf[65536];
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n > 0)
            got.append(buf, (size_t)n);
    }
    // "P 1p" is one command with one argument: 50,000 refusals and a last one.
    EXPECT_EQ(got.size(), 50000u * 8);
    EXPECT_EQ(got.substr(0, 16), "RPRT -1\nRPRT -1\n");
    EXPECT_EQ(rotctl_server_clients(), 1);
}

TEST_F(RotctlServer, AClientThatNeverReadsIsDroppedAndTheOthersCarryOn)
{
    int deaf = connect_client(4096);
    int other = connect_client();
    std::string burst;
    for (int i = 0; i < 2000; i++)
        burst += "+\\dump_state\n";
    for (double end = now_ms() + 20000; now_ms() < end && rotctl_server_clients() == 2;) {
        send(deaf, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        pump(1);
    }
    EXPECT_EQ(rotctl_server_clients(), 1);
    EXPECT_EQ(ask(other, "K\n", 7), "RPRT 0\n");
}

TEST_F(RotctlServer, ATakenPortIsLoggedAndTheServerStaysOff)
{
    logged();
    listen_address a;
    ASSERT_EQ(listen_address_parse(std::to_string(port).c_str(), &a), 1);
    rotctl_server_close();
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = test_loopback(port);
    ASSERT_EQ(bind(holder, (sockaddr *)&sa, sizeof sa), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    EXPECT_EQ(rotctl_server_open(&a), -1);
    EXPECT_EQ(rotctl_server_fd(), -1);
    EXPECT_EQ(logged(), "ROTCTL: nemohu naslouchat na 127.0.0.1:" + std::to_string(port) +
                            " (EADDRINUSE), řízení rotátoru po síti nebude.\r\n");
    close(holder);
}

TEST_F(RotctlServer, AnIpv6LoopbackAddressIsServedToo)
{
    listen_address a;
    ASSERT_EQ(listen_address_parse("[::1]:0", &a), 1);
    if (rotctl_server_open(&a) < 0)
        GTEST_SKIP() << "no IPv6 loopback here";
    port = rotctl_server_port();
    int fd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 sa = {};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons((uint16_t)port);
    sa.sin6_addr = in6addr_loopback;
    ASSERT_EQ(connect(fd, (sockaddr *)&sa, sizeof sa), 0);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    clients.push_back(fd);
    EXPECT_EQ(ask(fd, "P 5 6\n", 7), "RPRT 0\n");
    EXPECT_EQ(std::string(station.tracking.satellite_name).rfind("[::1]:", 0), 0u);
}

}  // namespace
