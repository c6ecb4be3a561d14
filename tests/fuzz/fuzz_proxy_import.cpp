// The import of the browser's "ProxyServer" text into the dialog's address and port.
//
// Input: the ProxyServer text. The parser must agree with the two passes written out
// character by character, numbered from 1 as the rules number them.

#include "core/settings/proxy_import.h"
#include "fuzz_check.h"

namespace {

tov::ImportedProxy Expected(const std::string& s) {
    tov::ImportedProxy proxy;
    const std::size_t length = s.size();
    auto at = [&s](std::size_t i) { return s[i - 1]; };
    // Walks from j on: the host up to the first ":", the port after it.
    auto walk = [&](std::size_t j) {
        for (; j <= length; ++j) {
            if (at(j) == ':') {
                for (std::size_t k = j + 1; k <= length; ++k) {
                    proxy.port += at(k);
                }
                return;
            }
            proxy.addres += at(j);
        }
    };
    if (length > 5) {
        for (std::size_t i = 1; i <= length - 5; ++i) {
            if (s.compare(i - 1, 5, "http=") == 0) {
                walk(i + 5);
                break;
            }
        }
    }
    if (length > 0 && proxy.addres.empty()) {
        walk(1);
    }
    return proxy;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = tov::fuzz::Text(data, size);
    const tov::ImportedProxy got = tov::ParseProxyServer(text);
    const tov::ImportedProxy expected = Expected(text);
    TOV_FUZZ_CHECK(got.addres == expected.addres);
    TOV_FUZZ_CHECK(got.port == expected.port);
    TOV_FUZZ_CHECK(got.addres.find(':') == std::string::npos);
    return 0;
}
