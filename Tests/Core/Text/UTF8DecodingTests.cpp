#include "TarnwickCore/Text/UTF8.h"
#include "TarnwickCore/Text/SharedText.h"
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

namespace {

// ICU's conversion of the whole string, lone surrogates as U+FFFD: the reference for encoding.
std::string icuEncode(std::u16string_view text) {
    std::string out(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    out.resize(U_FAILURE(status) ? 0 : static_cast<size_t>(length));
    return out;
}

} // namespace

// A shared text encodes, chunk by chunk, to the bytes of its whole string: characters of every
// length, a surrogate pair whose halves an edit left in two chunks, and lone surrogates at a
// chunk's end, at the text's ends and before a character that is not their other half.
TEST(UTF8, EncodingASharedTextGivesTheBytesOfItsWholeString) {
    const size_t chunk = SharedText::chunkUnits;
    const std::u16string lead(1, char16_t(0xD83D)), trail(1, char16_t(0xDE00));
    std::u16string mixed;
    while (mixed.size() < 5 * chunk) mixed += u"<p>a \u00E9 \u20AC \U0001F600</p>\n";
    const SharedText base(mixed);
    struct Case {
        const char* name;
        SharedText text;
    };
    const std::vector<Case> cases = {
        {"empty", SharedText()},
        {"characters of one to four bytes over several chunks", base},
        {"a lead put at the end of an edited chunk, before a chunk that starts with its trail",
         SharedText(std::u16string(chunk, u'a') + trail + std::u16string(chunk, u'b'))
             .replacing(chunk - 1, 1, u"a" + lead)},
        {"a lead at a chunk's end before a chunk that starts with a letter",
         SharedText(std::u16string(3 * chunk, u'a')).replacing(chunk - 1, 1, u"a" + lead)},
        {"a trail at a chunk's start after a letter",
         SharedText(std::u16string(3 * chunk, u'a')).replacing(chunk, 1, trail)},
        {"a lone lead at the end of the text", SharedText(std::u16string(2 * chunk, u'a') + lead)},
        {"a lone trail at the start of the text", SharedText(trail + std::u16string(2 * chunk, u'a'))},
        {"two leads, then a trail", SharedText(u"x" + lead + lead + trail + u"y")},
        {"a keystroke in the middle of a long mixed text", base.replacing(2 * chunk + 7, 1, u"\u00FC\U0001F601")},
    };
    // The edits above leave a lead surrogate at the end of a chunk (the pair is cut there).
    bool leadEndsAChunk = false;
    cases[2].text.forEachChunk([&](std::u16string_view piece) { leadEndsAChunk |= (piece.back() & 0xFC00) == 0xD800; });
    ASSERT_TRUE(leadEndsAChunk);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::u16string whole = test.text.string();
        const std::string bytes = UTF8::encode(test.text);
        EXPECT_EQ(bytes, icuEncode(whole));
        EXPECT_EQ(bytes, UTF8::encode(std::u16string_view(whole)));
    }
}
