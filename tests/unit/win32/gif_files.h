#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tov::win32 {

// GIF files written byte for byte, so that every field the frames carry is the test's choice.
// The palette: 0 black, 1 red, 2 green, 3 blue.
struct GifFrame {
    std::uint16_t Left = 0;
    std::uint16_t Top = 0;
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::string Indices; // one digit a pixel, rows top-down
    std::uint16_t DelayCs = 0;
    std::uint8_t Disposal = 0;
    int Transparent = -1; // the transparent index, or none
};

inline void PutLe16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

// Image data of 3-bit codes with a clear code before every two pixels, so that the code size
// never grows: valid LZW that any decoder reads, without an encoder in the test.
inline std::string GifImageData(const std::string& indices) {
    std::string codes;
    std::uint32_t bits = 0;
    int count = 0;
    const auto emit = [&](std::uint32_t code) {
        bits |= code << count;
        count += 3;
        while (count >= 8) {
            codes += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0) {
            emit(4); // clear
        }
        emit(static_cast<std::uint32_t>(indices[i] - '0'));
    }
    emit(5); // end of information
    if (count > 0) {
        codes += static_cast<char>(bits & 0xFF);
    }
    std::string out(1, '\x02'); // minimum code size
    for (std::size_t at = 0; at < codes.size(); at += 255) {
        const std::string block = codes.substr(at, 255);
        out += static_cast<char>(block.size());
        out += block;
    }
    return out + '\0';
}

inline std::string NetscapeLoop(std::uint16_t count, const char* name = "NETSCAPE2.0") {
    std::string out = std::string("\x21\xFF\x0B", 3) + name + std::string("\x03\x01", 2);
    PutLe16(out, count);
    return out + '\0';
}

inline std::string Gif(std::uint16_t width, std::uint16_t height,
                       const std::vector<GifFrame>& frames, const std::string& extensions = "") {
    std::string out = "GIF89a";
    PutLe16(out, width);
    PutLe16(out, height);
    out += std::string("\x81\x00\x00", 3); // a global palette of 4 entries
    out += std::string("\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 12);
    out += extensions;
    for (const GifFrame& frame : frames) {
        out += std::string("\x21\xF9\x04", 3);
        out += static_cast<char>(frame.Disposal << 2 | (frame.Transparent >= 0 ? 1 : 0));
        PutLe16(out, frame.DelayCs);
        out += static_cast<char>(frame.Transparent >= 0 ? frame.Transparent : 0);
        out += '\0';
        out += '\x2C';
        PutLe16(out, frame.Left);
        PutLe16(out, frame.Top);
        PutLe16(out, frame.Width);
        PutLe16(out, frame.Height);
        out += '\0';
        out += GifImageData(frame.Indices);
    }
    return out + ';';
}

inline GifFrame Solid(std::uint16_t width, std::uint16_t height, char index,
                      std::uint16_t delayCs) {
    return GifFrame{0, 0, width, height, std::string(std::size_t{width} * height, index), delayCs};
}

} // namespace tov::win32
