// Whom the station page answers: the Host a request names must be the
// server's own address, a loopback name or address, or one of the names the
// operator added for a reverse proxy (/A). A web page elsewhere can point a
// name of its own at this host (DNS rebinding); its requests then carry that
// name and are refused, so the page cannot read the station.
#pragma once

#include <stddef.h>
#include <sys/socket.h>

enum http_host_verdict {
    HTTP_HOST_OURS = 0,   // answer it
    HTTP_HOST_BAD = 1,    // the field cannot be read: 400
    HTTP_HOST_OTHER = 2,  // it names another host: 421
};

// The verdict on a Host field's value ("name", "name:port", "192.0.2.1:80",
// "[::1]:80"; null when the request has none, which only HTTP/1.0 may omit
// and which is answered). Names match without regard to case or a final dot,
// ports are not compared. Ours are: an address in `ours` (`n` socket
// addresses: the listen address and the connection's local one), a loopback
// address, "localhost" and the names under it, and the comma-separated names
// in `names` ("" or null for none).
http_host_verdict http_host_check(const char *value, const sockaddr *const *ours, int n, const char *names);

// 1 when `names` is a comma-separated list of host names, IPv4 addresses and
// bracketed IPv6 addresses, without ports; the empty text is the empty list.
int http_host_names_valid(const char *names);
