// tov_fetch: the widget's own HTTP client from outside, for tests that need its messages, and
// a test authority put among the trusted roots of the current user (of the test's own prefix).
//
//   tov_fetch trust FILE                 adds the certificate in FILE (PEM or DER) to the
//                                        current user's Root store
//   tov_fetch get [--off] [--proxy HOST PORT [USER PASSWORD]] URL...
//                                        one client, https on unless --off, a GET of each URL
//                                        in turn; one JSON line each:
//                                        {"ok":true,"size":N,"code":C,"ms":M} or
//                                        {"ok":false,"error":T} (M: the GET's time, for bench/)
#include "core/http/http_client.h"

#include <windows.h>
#include <wincrypt.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string Json(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Reads the whole file as bytes. If it decodes as base64 with a header, the decoded bytes replace
// it; otherwise the raw bytes are taken as DER.
int Trust(const char* path) {
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    std::vector<BYTE> der(text.begin(), text.end());
    DWORD size = 0;
    // This first call only measures, and its success is also the test for PEM text; the second
    // call decodes into the resized vector.
    if (CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                             CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        der.resize(size);
        CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                             CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
    }
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
    if (store == nullptr) {
        std::printf("{\"ok\":false,\"error\":\"no Root store (%lu)\"}\n", GetLastError());
        return 1;
    }
    const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                        static_cast<DWORD>(der.size()),
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    // Read before CertCloseStore so that closing the store cannot overwrite the add's error code.
    const DWORD error = GetLastError();
    CertCloseStore(store, 0);
    if (!added) {
        std::printf("{\"ok\":false,\"error\":\"not added (0x%08lX)\"}\n", error);
        return 1;
    }
    std::printf("{\"ok\":true}\n");
    return 0;
}

// Options must come before the URLs: the first argument that does not start with '-' ends option
// parsing. The remaining URLs are fetched in order by one client, so its settings carry over from
// one to the next.
int Get(int argc, char** argv) {
    tov::HttpClient client;
    client.HttpsEnabled() = true;
    int i = 2;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string option = argv[i];
        if (option == "--off") {
            client.HttpsEnabled() = false;
        } else if (option == "--proxy" && i + 2 < argc) {
            client.ProxyParams().ProxyServer = argv[++i];
            client.ProxyParams().ProxyPort = std::stoi(argv[++i]);
            if (i + 2 < argc && argv[i + 1][0] != '-' &&
                std::string(argv[i + 1]).find("://") == std::string::npos) {
                client.ProxyParams().ProxyUsername = argv[++i];
                client.ProxyParams().ProxyPassword = argv[++i];
            }
        } else {
            std::printf("{\"ok\":false,\"error\":\"unknown option\"}\n");
            return 2;
        }
    }
    for (; i < argc; ++i) {
        // A fresh stream per URL, so the printed size counts only what that GET wrote.
        tov::MemoryStream stream;
        try {
            const auto start = std::chrono::steady_clock::now();
            client.Get(argv[i], stream);
            // Steady-clock time around the GET alone, in milliseconds with fractions.
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            std::printf("{\"ok\":true,\"size\":%zu,\"code\":%d,\"ms\":%.3f}\n", stream.Size(),
                        client.ResponseCode(), ms);
        } catch (const std::exception& e) {
            // The exception text goes through Json so that quotes or control bytes in it keep the
            // line valid JSON.
            std::printf("{\"ok\":false,\"error\":%s,\"code\":%d}\n", Json(e.what()).c_str(),
                        client.ResponseCode());
        }
        // Flushed after each URL so a reader on the pipe gets each line as soon as that GET is
        // done.
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    // trust takes exactly one file and get takes any arguments; anything else prints the usage
    // line and exits with 2.
    if (command == "trust" && argc == 3) {
        return Trust(argv[2]);
    }
    if (command == "get") {
        return Get(argc, argv);
    }
    std::printf("{\"ok\":false,\"error\":\"usage: tov_fetch trust FILE | get [...] URL...\"}\n");
    return 2;
}
