#pragma once
#include <iterator>
#include <random>
#include <string>

namespace tarnwick::test {

// Up to 24 bytes picked near every boundary of UTF-8's well-formed table, each maybe after a run
// of ASCII long enough for eight-byte fast paths: what a decoder must agree on byte for byte.
inline std::string bytesNearUTF8Boundaries(std::mt19937& random) {
    static constexpr unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                                    0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                                    0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    std::string bytes;
    size_t length = random() % 24;
    for (size_t i = 0; i < length; ++i) {
        if (random() % 4 == 0) bytes += std::string(random() % 40, 'x');
        bytes += static_cast<char>(interesting[random() % std::size(interesting)]);
    }
    return bytes;
}

} // namespace tarnwick::test
