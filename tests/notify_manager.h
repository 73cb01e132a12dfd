// The service manager's end of the notify protocol, for tests and benchmarks:
// a datagram socket bound to a path or an abstract name ("@..."), as
// NOTIFY_SOCKET names it, that reads what the console sends.
#pragma once

#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

struct manager_socket {
    int fd = -1;
    std::string name;  // as NOTIFY_SOCKET gives it

    bool bind_to(const std::string &as)
    {
        name = as;
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        memcpy(a.sun_path, as.data(), as.size());
        if (as[0] == '@')
            a.sun_path[0] = '\0';
        socklen_t length = (socklen_t)(offsetof(sockaddr_un, sun_path) + as.size());
        return fd >= 0 && bind(fd, (sockaddr *)&a, length) == 0;
    }
    // The next datagram within `ms`; "" when none came.
    std::string next(int ms = 0)
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return "";
        char buf[1024];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, (size_t)n) : "";
    }
    ~manager_socket()
    {
        if (fd >= 0)
            close(fd);
        if (!name.empty() && name[0] == '/')
            unlink(name.c_str());
    }
};
