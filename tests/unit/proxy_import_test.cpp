#include "core/settings/proxy_import.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseProxyServer, SplitsHostAndPortAsTheBrowserWritesThem) {
    const struct {
        const char* proxyServer;
        const char* addres;
        const char* port;
    } cases[] = {
        // The plain form.
        {"proxy:8080", "proxy", "8080"},
        {"proxy", "proxy", ""},
        {"", "", ""},
        {"10.0.0.1:3128", "10.0.0.1", "3128"},
        {"host:", "host", ""},
        {":8080", "", "8080"},
        {"a:b:c", "a", "b:c"},
        // The per-protocol form: only the first "http=" entry counts, and everything after
        // its ":" is the port, later entries included.
        {"ftp=f:21;http=w:3128", "w", "3128"},
        {"http=w:3128;https=s:443", "w", "3128;https=s:443"},
        {"https=s:443;http=w:80", "w", "80"},
        {"http=a:1;http=b:2", "a", "1;http=b:2"},
        {"http=w", "w", ""},
        {"http=w;ftp=f:21", "w;ftp=f", "21"},
        // Case matters: these are taken whole in the plain form.
        {"HTTP=w:3128", "HTTP=w", "3128"},
        {"Http=w", "Http=w", ""},
        // No host for "http=": the plain pass runs on top and appends to the port.
        {"http=", "http=", ""},
        {"xhttp=", "xhttp=", ""},
        {"http=:3128", "http=", "31283128"},
        {"ftp=f:21;https=s:443", "ftp=f", "21;https=s:443"},
        {"socks=s:1080", "socks=s", "1080"},
    };
    for (const auto& c : cases) {
        const tov::ImportedProxy proxy = tov::ParseProxyServer(c.proxyServer);
        EXPECT_EQ(proxy.addres, c.addres) << c.proxyServer;
        EXPECT_EQ(proxy.port, c.port) << c.proxyServer;
    }
}

} // namespace
