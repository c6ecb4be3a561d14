// The peer a Windows developer would pick instead of our client: WinHTTP reads the URL into a
// growing buffer in memory and the body is written to a file, as the widget's refresh does.
//
//   tov_bench_winhttp URL FILE COUNT
//
// Every fetch opens its own session and connection, as one widget process per fetch would.
// Prints one JSON line per fetch: seconds and bytes.

#include <windows.h>
#include <winhttp.h>

#include "bench_util.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tov::bench::NowMs;

// Owns one WinHTTP handle. A null handle from the opening call becomes an exception carrying
// GetLastError, so the code after it never sees null. Copying is deleted so that each handle is
// closed once, by its owner's destructor.
struct Internet {
    HINTERNET handle;
    explicit Internet(HINTERNET h) : handle(h) {
        if (!handle) {
            throw std::runtime_error("WinHTTP failed: " + std::to_string(GetLastError()));
        }
    }
    ~Internet() { WinHttpCloseHandle(handle); }
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
};

// Turns a failed Win32 or WinHTTP call into an exception naming the call and its GetLastError
// code, which ends the current run.
void Expect(BOOL ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string(what) + " failed: " + std::to_string(GetLastError()));
    }
}

// Splits the URL into host and path, then opens a session, a connection and a request in that
// order. Each one needs the handle before it, and the destructors close them in reverse, request
// first. The GET goes without a proxy and is secure only for an https scheme. The whole body is
// returned in memory.
std::vector<char> Fetch(const std::wstring& url) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    wchar_t host[256] = {};
    wchar_t path[2048] = {};
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    // A length of 0 tells WinHttpCrackUrl that the URL is null-terminated.
    Expect(WinHttpCrackUrl(url.c_str(), 0, 0, &parts), "WinHttpCrackUrl");

    Internet session(WinHttpOpen(L"tov-bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    Internet connection(WinHttpConnect(session.handle, host, parts.nPort, 0));
    Internet request(WinHttpOpenRequest(
        connection.handle, L"GET", path, nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
        parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    Expect(WinHttpSendRequest(request.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              WINHTTP_NO_REQUEST_DATA, 0, 0, 0),
           "WinHttpSendRequest");
    Expect(WinHttpReceiveResponse(request.handle, nullptr), "WinHttpReceiveResponse");

    std::vector<char> body;
    // Each pass asks how many bytes are ready, grows the body by that many, reads into the new
    // tail and trims it back to what was read. For example, 8192 available but 8000 read leaves
    // the body 8000 bytes longer. A count of zero ends the body.
    for (;;) {
        DWORD available = 0;
        Expect(WinHttpQueryDataAvailable(request.handle, &available), "WinHttpQueryDataAvailable");
        if (available == 0) {
            break;
        }
        const std::size_t at = body.size();
        body.resize(at + available);
        DWORD read = 0;
        Expect(WinHttpReadData(request.handle, body.data() + at, available, &read),
               "WinHttpReadData");
        body.resize(at + read);
    }
    return body;
}

// CREATE_ALWAYS replaces any existing file, so each fetch leaves only its own body. A short write
// counts as a failure.
void WriteBody(const std::string& path, const std::vector<char>& body) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot create " + path);
    }
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
    // The handle is closed before the result is checked, so a failed write does not leave it open.
    CloseHandle(file);
    Expect(ok && written == body.size(), "WriteFile");
}

int Run(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tov_bench_winhttp URL FILE COUNT\n");
        return 2;
    }
    const std::string narrow = argv[1];
    // Widens byte by byte, which keeps only ASCII characters intact.
    const std::wstring url(narrow.begin(), narrow.end()); // ASCII URLs only
    // A count that is not a number gives 0, and then nothing is fetched.
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        // The timed span covers the connection setup, the download and the file write.
        const double start = NowMs();
        const std::vector<char> body = Fetch(url);
        WriteBody(argv[2], body);
        const double took = NowMs() - start;
        std::printf("{\"seconds\": %.6f, \"bytes\": %zu}\n", took / 1000.0, body.size());
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return tov::bench::RunMain("tov_bench_winhttp", Run, argc, argv);
}
