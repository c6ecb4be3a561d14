// Fetches one URL with the widget's HTTP client, the way a refresh does (the buffer emptied
// as a refresh empties it), and prints one JSON line per fetch: seconds, bytes and the
// process's peak resident memory, so that the driver can set it against curl on the same
// server. Built natively and for Windows (run under Wine beside WinHTTP).
//
//   tov_bench_http URL COUNT [--keep-alive] [--file PATH]
//   tov_bench_http --touch BYTES      time to fill that many bytes of a fresh buffer alone
//
// Without --keep-alive every fetch gets a new client (and so a new connection), as curl does.
// With --file the body is written to PATH (created or replaced) within the time, as a refresh
// writes its download file.

#include "bench_util.h"

#include "core/text/error.h"
#include "core/http/http_client.h"
#include "core/http/memory_stream.h"
#include "core/widget/refresh.h"
#ifdef _WIN32
#include "win32/os/files.h"
#endif

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <string>

namespace {

// The high-water mark of this process's resident memory. Not getrusage: its ru_maxrss carries
// over the parent's across fork and exec, so a large parent would hide ours.
long PeakRssKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// The body into its file in one write, as the widget's download file is written.
void WriteBody(const std::string& path, const tov::MemoryStream& body) {
#ifdef _WIN32
    tov::win32::WriteWholeFile(path, body.Data(), body.Size());
#else
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw tov::Error("cannot create " + path);
    }
    const bool written = std::fwrite(body.Data(), 1, body.Size(), file) == body.Size();
    if (std::fclose(file) != 0 || !written) {
        throw tov::Error("cannot write " + path);
    }
#endif
}

// What holding a body costs before any byte arrives: the first write to every page of it.
int Touch(std::size_t size) {
    tov::MemoryStream buffer;
    const auto start = std::chrono::steady_clock::now();
    std::memset(buffer.PrepareAppend(size, size), 0x5A, size);
    buffer.Commit(size);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("{\"seconds\": %.6f, \"bytes\": %zu, \"check\": %d}\n", took.count(), buffer.Size(),
                buffer.Data()[size / 2]);
    return 0;
}

int Run(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--touch") == 0) {
        return Touch(std::stoul(argv[2]));
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: tov_bench_http URL COUNT [--keep-alive] [--file PATH]\n");
        return 2;
    }
    const std::string url = argv[1];
    const int count = std::stoi(argv[2]);
    bool keepAlive = false;
    std::string file;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep-alive") == 0) {
            keepAlive = true;
        } else if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) {
            file = argv[++i];
        }
    }

    const long baseRss = PeakRssKib();
    std::printf("{\"base_rss_kib\": %ld}\n", baseRss);
    tov::MemoryStream buffer;
    auto client = std::make_unique<tov::HttpClient>();
    for (int i = 0; i < count; ++i) {
        if (!keepAlive) {
            client = std::make_unique<tov::HttpClient>();
        }
        buffer.Empty(tov::kKeptDownloadCapacity);
        const auto start = std::chrono::steady_clock::now();
        client->Get(url, buffer);
        if (!file.empty()) {
            WriteBody(file, buffer);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf(
            "{\"seconds\": %.6f, \"bytes\": %zu, \"capacity\": %zu, \"peak_rss_kib\": %ld}\n",
            took.count(), buffer.Size(), buffer.Capacity(), PeakRssKib());
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return tov::bench::RunMain("tov_bench_http", Run, argc, argv);
}
