#include "TarnwickCore/Text/UTF8.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>

using namespace tarnwick;

namespace {

// ICU's strict conversion: the reference for what is well-formed.
std::optional<std::u16string> icuDecode(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, bytes.data(),
                         static_cast<int32_t>(bytes.size()), -1, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
}

} // namespace

TEST(UTF8, DecodingAgreesWithICUOnRandomBytes) {
    // Byte values near every boundary of the well-formed table, mixed with ASCII runs long
    // enough for the eight-byte path.
    const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                         0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    std::mt19937 random(5);
    for (int round = 0; round < 200000; ++round) {
        std::string bytes;
        size_t length = random() % 24;
        for (size_t i = 0; i < length; ++i) {
            if (random() % 4 == 0) bytes += std::string(random() % 40, 'x');
            bytes += static_cast<char>(interesting[random() % std::size(interesting)]);
        }
        ASSERT_EQ(UTF8::decode(bytes), icuDecode(bytes)) << round;
    }
}
