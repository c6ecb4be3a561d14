// A JPEG's EXIF orientation (core/image), read from the file's first segments, and the turn it
// asks for.
//
// Input: a JPEG's bytes. The orientation is always one of the eight; a picture made of the
// input, turned and turned back, is the picture again.

#include "core/image/orientation.h"
#include "fuzz_check.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::uint8_t> file(bytes, size);
    const int orientation = tov::JpegExifOrientation(file);
    TOV_FUZZ_CHECK(orientation >= 1 && orientation <= 8);

    if (size < 3) {
        return 0;
    }
    const std::uint32_t width = bytes[0] % 7u + 1;
    const std::uint32_t height = bytes[1] % 7u + 1;
    const int turn = tov::ShownOrientation(bytes[2] % 10u);
    std::vector<std::uint8_t> picture(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < picture.size(); ++i) {
        picture[i] = bytes[i % size];
    }
    const int back = turn == 6 ? 8 : turn == 8 ? 6 : turn;
    const bool swap = tov::SwapsSides(turn);
    const std::vector<std::uint8_t> turned = tov::Orient(picture, width, height, turn);
    TOV_FUZZ_CHECK(tov::Orient(turned, swap ? height : width, swap ? width : height, back) ==
                   picture);
    return 0;
}
