// The station page's TLS files (/K<certificate>,<key>): read, and the pair
// checked with GnuTLS (the library libmicrohttpd serves TLS with) before the
// server is given them, so that a bad pair is told as such.
#pragma once

#include <stddef.h>

#include <string>

enum { HTTP_TLS_FILE_MAX = 1 << 20 };  // a PEM file longer than this is not one

// Reads the two PEM files of `pair` ("<certificate>,<key>") into `cert` and
// `key` and checks that they hold a certificate and its private key. Answers
// 1; 0 with the reason (the file and what is wrong) in `why`.
int http_tls_load(const char *pair, std::string *cert, std::string *key, char *why, size_t size);
