#include "TarnwickCore/Text/LongLineBreaker.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(LongLineBreaker, CutsOnlyLinesOverTheLimitAndNeverASurrogatePair) {
    struct Case {
        std::u16string text;
        size_t longest;
        std::u16string broken;  // at a limit of 4
    } cases[] = {
        {u"", 0, u""},
        {u"abcd", 4, u"abcd"},
        {u"abcdefghij", 10, u"abcd\nefgh\nij"},
        {u"ab\nabcdef\r\nxyz", 6, u"ab\nabcd\nef\r\nxyz"},
        {u"abcde\rabcde\u2028abcde\u2029abcd", 5, u"abcd\ne\rabcd\ne\u2028abcd\ne\u2029abcd"},
        // The pair would straddle the cut: it moves whole to the next piece.
        {u"abc\U0001F600de", 7, u"abc\U0001F600\nde"},
        {u"\U0001F600\U0001F600\U0001F600", 6, u"\U0001F600\U0001F600\n\U0001F600"},
        {u"abcdabcd\n", 8, u"abcd\nabcd\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.text));
        EXPECT_EQ(LongLineBreaker::longestLine(c.text), c.longest);
        EXPECT_EQ(LongLineBreaker::broken(c.text, 4), c.broken);
    }
}

// Told from the bytes before decoding: never "no" for a text that has a longer line.
TEST(LongLineBreaker, TellsFromTheBytesWhetherALineMayBeTooLong) {
    struct Case {
        std::string bytes;
        bool may;  // at a limit of 4
    } cases[] = {
        {"", false},
        {"abcd", false},
        {"abcde", true},
        {"ab\nabcd\n", false},
        {"abcd\nabcd", false},
        {"abcd\nabcde", true},
        {"abcde\nab", true},
        {"\n\n\n\n\n\n", false},
        {"\xC3\xA9\xC3\xA9", false},
        // Counted in bytes and ended only by LF: a "yes" may be too careful, never a "no".
        {"\xC3\xA9\xC3\xA9\xC3\xA9", true},
        {"ab\rcd", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(LongLineBreaker::mayHaveLineLongerThan(c.bytes, 4), c.may);
        if (!c.may) {
            EXPECT_LE(LongLineBreaker::longestLine(u16(c.bytes)), 4u);
        }
    }
}
