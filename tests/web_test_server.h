// Helpers of the web tests: waiting with a bound, reading a file, and a small
// HTTP/1.1 server on 127.0.0.1 and an ephemeral port.
// Each connection has a thread of its own; stop() ends them all. What it
// answers depends on the request's path:
//   /body/N        200 with N bytes of a known pattern (keep-alive)
//   /status/N      status N with the body "status"
//   /redirect?to=U 302 to U
//   /loop/N        302 to /loop/N+1, for ever
//   /hang          reads the request and never answers
//   /trickle       headers for 10000 bytes, 100 of them, then silence
//   /cut           headers for 10000 bytes, 100 of them, then the connection closes
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Polls `done` every few milliseconds; false when it is still false after `limit_ms`.
template <class Pred>
bool test_wait_until(Pred done, int limit_ms = 10000)
{
    for (int waited = 0; waited < limit_ms; waited += 2) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// The whole file as bytes; "" when it cannot be read.
inline std::string test_file_text(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    for (int c; f && (c = fgetc(f)) != EOF;)
        s += (char)c;
    if (f)
        fclose(f);
    return s;
}

inline std::string test_body_pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)('A' + (i * 7 + i / 4096) % 26);
    return s;
}

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
inline int test_refused_port(void)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr *)&a, sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr *)&a, &len);
    close(fd);
    return ntohs(a.sin_port);
}

class TestHttpServer {
public:
    int port = 0;

    bool start()
    {
        listen_fd = socket(AF_INET, SOCK_STREAM, 0);
        if (listen_fd < 0)
            return false;
        int one = 1;
        setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listen_fd, (sockaddr *)&a, sizeof a) != 0 || listen(listen_fd, 64) != 0)
            return false;
        socklen_t len = sizeof a;
        getsockname(listen_fd, (sockaddr *)&a, &len);
        port = ntohs(a.sin_port);
        acceptor = std::thread([this] { accept_loop(); });
        return true;
    }

    void stop()
    {
        stopping = true;
        if (acceptor.joinable())
            acceptor.join();
        for (std::thread &t : workers)
            t.join();
        workers.clear();
        if (listen_fd >= 0)
            close(listen_fd);
        listen_fd = -1;
    }

    ~TestHttpServer() { stop(); }

    std::string url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // The request heads received so far, in order.
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> hold(lock);
        return heads;
    }

    int connections()
    {
        std::lock_guard<std::mutex> hold(lock);
        return accepted;
    }

private:
    int listen_fd = -1;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::list<std::thread> workers;
    std::mutex lock;
    std::vector<std::string> heads;
    int accepted = 0;

    void accept_loop()
    {
        while (!stopping) {
            pollfd p = {listen_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            int fd = accept(listen_fd, nullptr, nullptr);
            if (fd < 0)
                continue;
            {
                std::lock_guard<std::mutex> hold(lock);
                accepted++;
            }
            workers.emplace_back([this, fd] { serve(fd); close(fd); });
        }
    }

    // Waits for the fd to be readable, giving up at the stop.
    bool wait_readable(int fd)
    {
        while (!stopping) {
            pollfd p = {fd, POLLIN, 0};
            int n = poll(&p, 1, 20);
            if (n > 0)
                return true;
            if (n < 0)
                return false;
        }
        return false;
    }

    bool read_head(int fd, std::string &pending, std::string &head)
    {
        for (;;) {
            size_t end = pending.find("\r\n\r\n");
            if (end != std::string::npos) {
                head = pending.substr(0, end + 4);
                pending.erase(0, end + 4);
                return true;
            }
            if (!wait_readable(fd))
                return false;
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            pending.append(buf, (size_t)n);
            if (pending[0] < 'A' || pending[0] > 'Z')
                return false;  // no HTTP request (a TLS hello, say): hang up at once
        }
    }

    static bool send_all(int fd, const std::string &s)
    {
        size_t off = 0;
        while (off < s.size()) {
            ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            off += (size_t)n;
        }
        return true;
    }

    static std::string answer(int status, const std::string &extra, const std::string &body)
    {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
    }

    void idle_until_stop()
    {
        while (!stopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // Answers one request; false when the connection is to end.
    bool respond(int fd, const std::string &path)
    {
        std::string partial = "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + test_body_pattern(100);
        if (path.rfind("/body/", 0) == 0)
            return send_all(fd, answer(200, "", test_body_pattern(strtoul(path.c_str() + 6, nullptr, 10))));
        if (path.rfind("/status/", 0) == 0)
            return send_all(fd, answer(atoi(path.c_str() + 8), "", "status"));
        if (path.rfind("/redirect?to=", 0) == 0)
            return send_all(fd, answer(302, "Location: " + path.substr(13) + "\r\n", ""));
        if (path.rfind("/loop/", 0) == 0)
            return send_all(fd, answer(302, "Location: /loop/" + std::to_string(atoi(path.c_str() + 6) + 1) +
                                                "\r\n", ""));
        if (path == "/trickle" && send_all(fd, partial))
            idle_until_stop();
        if (path == "/cut")
            send_all(fd, partial);
        if (path == "/hang")
            idle_until_stop();
        return false;
    }

    void serve(int fd)
    {
        std::string pending, head;
        while (read_head(fd, pending, head)) {
            {
                std::lock_guard<std::mutex> hold(lock);
                heads.push_back(head);
            }
            size_t sp1 = head.find(' ');
            size_t sp2 = head.find(' ', sp1 + 1);
            if (sp1 == std::string::npos || sp2 == std::string::npos)
                return;
            if (!respond(fd, head.substr(sp1 + 1, sp2 - sp1 - 1)))
                return;
        }
    }
};
