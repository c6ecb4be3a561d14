// Times the widget's scaler (core/image) on a picture's raw pixels, the way a zoom or a fit
// scales the converter's 24-bit picture, and prints one JSON line per round with its seconds.
// The driver times Pillow's Image.resize on the same file's pixels in the same rounds.
// Built natively and for Windows (run under Wine).
//
//   tov_bench_scale RAW WIDTH HEIGHT TARGET_WIDTH TARGET_HEIGHT ROUNDS
//
// RAW: WIDTH x HEIGHT pixels of 3 bytes, rows top to bottom without padding (Pillow's "RGB"
// bytes); the scaler reads them as they lie. Each line also tells the most the scaler held
// allocated at once beside the source and the result (every operator new of the process is
// counted).

#include "bench_util.h"

#include "core/image/scale.h"
#include "core/text/error.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace {

// Bytes allocated through operator new now, and the most since the last reset.
std::size_t liveBytes = 0;
std::size_t peakBytes = 0;
// Each block starts with its size, padded to keep the block's alignment.
constexpr std::size_t kHeader = 16;

} // namespace

void* operator new(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<std::size_t*>(block) = size;
    liveBytes += size;
    peakBytes = std::max(peakBytes, liveBytes);
    return block + kHeader;
}

void operator delete(void* memory) noexcept {
    if (memory != nullptr) {
        auto* block = static_cast<unsigned char*>(memory) - kHeader;
        liveBytes -= *reinterpret_cast<std::size_t*>(block);
        std::free(block);
    }
}

void operator delete(void* memory, std::size_t) noexcept {
    operator delete(memory);
}

namespace {

int Run(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: tov_bench_scale RAW W H TW TH ROUNDS\n");
        return 2;
    }
    const int width = std::stoi(argv[2]);
    const int height = std::stoi(argv[3]);
    const int targetWidth = std::stoi(argv[4]);
    const int targetHeight = std::stoi(argv[5]);
    const int rounds = std::stoi(argv[6]);
    std::vector<std::uint8_t> source(static_cast<std::size_t>(width) * height * 3);
    std::ifstream raw(argv[1], std::ios::binary);
    if (!raw.read(reinterpret_cast<char*>(source.data()),
                  static_cast<std::streamsize>(source.size()))) {
        throw tov::Error(std::string("cannot read ") + argv[1]);
    }
    // A bitmap's rows, as the widget's scaled copy has them; its pages touched before timing.
    const std::size_t stride = tov::BitmapStride(targetWidth, 3);
    std::vector<std::uint8_t> target(stride * static_cast<std::size_t>(targetHeight), 1);
    const tov::SourcePixels from{source.data(), width, height,
                                 static_cast<std::ptrdiff_t>(width) * 3};
    const tov::TargetPixels to{target.data(), targetWidth, targetHeight,
                               static_cast<std::ptrdiff_t>(stride)};
    unsigned checksum = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::size_t before = liveBytes;
        peakBytes = before;
        const auto start = std::chrono::steady_clock::now();
        tov::ScalePixels(from, to, 3);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        checksum += target[target.size() / 2];
        std::printf("{\"seconds\": %.6f, \"checksum\": %u, \"work_bytes\": %zu}\n", took.count(),
                    checksum, peakBytes - before);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return tov::bench::RunMain("tov_bench_scale", Run, argc, argv);
}
