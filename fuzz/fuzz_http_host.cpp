// Arbitrary bytes as a request's Host field and the /A list of names (the
// first newline parts them), through the station page's Host check: it must
// answer one of its three verdicts and judge the list the same each time.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/listen_address.h"
#include "page/http_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text((const char *)data, size);
    size_t cut = text.find('\n');
    std::string value = text.substr(0, cut), names = cut == std::string::npos ? "" : text.substr(cut + 1);
    listen_address listen;
    listen_address_parse("0.0.0.0:8080", &listen);
    const sockaddr *ours[] = {(const sockaddr *)&listen.socket};
    http_host_verdict v = http_host_check(value.c_str(), ours, 1, names.c_str());
    if (v != HTTP_HOST_OURS && v != HTTP_HOST_BAD && v != HTTP_HOST_OTHER)
        abort();
    if (http_host_names_valid(names.c_str()) != http_host_names_valid(names.c_str()))
        abort();
    return 0;
}
