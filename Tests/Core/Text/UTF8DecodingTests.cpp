#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/RandomBytes.h"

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
    std::mt19937 random(5);
    for (int round = 0; round < 200000; ++round) {
        const std::string bytes = test::bytesNearUTF8Boundaries(random);
        ASSERT_EQ(UTF8::decode(bytes), icuDecode(bytes)) << round;
    }
}
