// Fetches one URL with the widget's HTTP client, the way a refresh does (a fresh, emptied
// buffer each time), and prints one JSON line per fetch: seconds, bytes and the process's peak
// resident memory, so that the driver can set it against curl on the same server.
//
//   tov_bench_http URL COUNT [--keep-alive]
//   tov_bench_http --touch BYTES      time to fill that many bytes of a fresh buffer alone
//
// Without --keep-alive every fetch gets a new client (and so a new connection), as curl does.

#include "bench_util.h"

#include "core/text/error.h"
#include "core/http/http_client.h"
#include "core/http/memory_stream.h"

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
        std::fprintf(stderr, "usage: tov_bench_http URL COUNT [--keep-alive]\n");
        return 2;
    }
    const std::string url = argv[1];
    const int count = std::stoi(argv[2]);
    const bool keepAlive = argc > 3 && std::strcmp(argv[3], "--keep-alive") == 0;

    const long baseRss = PeakRssKib();
    std::printf("{\"base_rss_kib\": %ld}\n", baseRss);
    tov::MemoryStream buffer;
    auto client = std::make_unique<tov::HttpClient>();
    for (int i = 0; i < count; ++i) {
        if (!keepAlive) {
            client = std::make_unique<tov::HttpClient>();
        }
        buffer.Clear();
        const auto start = std::chrono::steady_clock::now();
        client->Get(url, buffer);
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
