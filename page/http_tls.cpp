// Reading and checking the TLS pair.
#include "page/http_tls.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <gnutls/gnutls.h>

// The whole file at `path` into `out`; 0 with the reason in `why`.
static int tls_read(const char *path, std::string *out, char *why, size_t size)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        snprintf(why, size, "%s: %s", path, strerror(errno));
        return 0;
    }
    out->clear();
    char buf[4096];
    size_t n;
    // The size is tested after each block, so an oversized file is given up at most one 4096-byte
    // block past the limit and is still seen as too long below.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && out->size() <= HTTP_TLS_FILE_MAX)
        out->append(buf, n);
    // Has to be asked before `fclose`, after which the stream may not be used.
    int failed = ferror(f);
    fclose(f);
    if (failed || out->empty() || out->size() > HTTP_TLS_FILE_MAX) {
        snprintf(why, size, "%s: %s", path, failed ? "cannot be read" : "empty or too long for a PEM file");
        return 0;
    }
    return 1;
}

// GnuTLS takes the pair only when the key is the certificate's own.
static int tls_check(const std::string &cert, const std::string &key, char *why, size_t size)
{
    // These credentials exist only for the check and are freed before the result is looked at;
    // `rc` is all that is kept.
    gnutls_certificate_credentials_t creds;
    if (gnutls_certificate_allocate_credentials(&creds) < 0) {
        snprintf(why, size, "out of memory");
        return 0;
    }
    gnutls_datum_t c = {(unsigned char *)cert.data(), (unsigned)cert.size()};
    gnutls_datum_t k = {(unsigned char *)key.data(), (unsigned)key.size()};
    int rc = gnutls_certificate_set_x509_key_mem(creds, &c, &k, GNUTLS_X509_FMT_PEM);
    gnutls_certificate_free_credentials(creds);
    if (rc < 0) {
        snprintf(why, size, "%s", rc == GNUTLS_E_CERTIFICATE_KEY_MISMATCH ? "the key is not the certificate's"
                                                                           : gnutls_strerror(rc));
        return 0;
    }
    return 1;
}

int http_tls_load(const char *pair, std::string *cert, std::string *key, char *why, size_t size)
{
    const char *comma = strchr(pair, ',');
    // Refuses a missing comma, an empty path on either side and a second comma, so neither path
    // can contain one. "a.pem,b.pem" splits into "a.pem" and "b.pem".
    if (!comma || comma == pair || !comma[1] || strchr(comma + 1, ',')) {
        snprintf(why, size, "/K wants <certificate>,<key>");
        return 0;
    }
    std::string cert_path(pair, (size_t)(comma - pair));
    // Stops at the first failure, so `why` holds that step's reason. The strings may already be
    // filled by then and count only when the answer is 1.
    return tls_read(cert_path.c_str(), cert, why, size) && tls_read(comma + 1, key, why, size) &&
           tls_check(*cert, *key, why, size);
}
