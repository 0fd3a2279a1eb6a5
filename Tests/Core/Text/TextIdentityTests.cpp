#include "TarnwickCore/Text/TextIdentity.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(TextIdentity, ComparesEveryCodeUnitExactly) {
    EXPECT_TRUE(identicalText(u"", u""));
    EXPECT_TRUE(identicalText(u"caf\u00E9", u"caf\u00E9"));
    EXPECT_FALSE(identicalText(u"caf\u00E9", u"cafe\u0301"));  // canonically equal, not identical
    EXPECT_FALSE(identicalText(u"ab", u"abc"));
    EXPECT_FALSE(identicalText(u"\U0001F600", u"\U0001F601"));  // differ only in the low surrogate
}

#include "TarnwickCore/Text/TextUtilities.h"

#include <random>

// Canonical equivalence normalizes only the region where two texts differ; it must agree with
// normalizing both texts whole, also when the edit sits next to combining marks, Hangul
// syllables and surrogate pairs that compose across it.
TEST(TextIdentity, CanonicalEquivalenceOfEditedTextsAgreesWithWholeNormalization) {
    const std::u16string alphabet[] = {u"a", u"e", u"\u0301", u"\u0327", u"\u00E9", u"c", u"\u00E7", u"\u1100",
                                       u"\u1161", u"\u11A8", u"\uAC00", u"\U0001D15E", u"\U0001D157", u"\U0001D165",
                                       u"\U0001F600", u" "};
    std::mt19937 random(7);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    auto makeText = [&](size_t length) {
        std::u16string text;
        for (size_t i = 0; i < length; ++i) text += alphabet[pick(std::size(alphabet))];
        return text;
    };
    int equivalentPairs = 0;
    for (int round = 0; round < 20000; ++round) {
        auto a = makeText(pick(12));
        auto b = a;
        // One small edit somewhere: insert, delete or replace a piece.
        size_t at = pick(b.size() + 1);
        switch (pick(4)) {
        case 0: b.insert(at, makeText(1 + pick(2))); break;
        case 1: b.erase(at, pick(3)); break;
        case 2: b.replace(at, pick(3), makeText(pick(3))); break;
        default: {
            // Swap one composed form for its decomposed equivalent, or back.
            static const std::pair<std::u16string, std::u16string> forms[] = {
                {u"\u00E9", u"e\u0301"}, {u"\u00E7", u"c\u0327"}, {u"\uAC00", u"\u1100\u1161"},
                {u"\U0001D15E", u"\U0001D157\U0001D165"}};
            const auto& [composed, decomposed] = forms[pick(std::size(forms))];
            bool compose = pick(2);
            const auto& from = compose ? decomposed : composed;
            if (auto found = b.find(from); found != std::u16string::npos)
                b.replace(found, from.size(), compose ? composed : decomposed);
            break;
        }
        }
        bool expected = TextUtilities::nfc(a) == TextUtilities::nfc(b);
        equivalentPairs += expected && a != b;
        ASSERT_EQ(TextUtilities::canonicallyEquivalent(a, b), expected) << round;
        ASSERT_EQ(TextUtilities::canonicallyEquivalent(b, a), expected) << round;
    }
    EXPECT_GT(equivalentPairs, 100);  // the generator does reach equivalent, non-identical pairs
    EXPECT_TRUE(TextUtilities::canonicallyEquivalent(u"xe\u0301y", u"x\u00E9y"));
    // Long texts, so the block comparison of the shared ends runs.
    std::u16string head(1000, u'h'), tail(777, u't');
    EXPECT_TRUE(TextUtilities::canonicallyEquivalent(head + u"e\u0301" + tail, head + u"\u00E9" + tail));
    EXPECT_FALSE(TextUtilities::canonicallyEquivalent(head + u"e\u0301" + tail, head + u"\u00E8" + tail));
    EXPECT_FALSE(TextUtilities::canonicallyEquivalent(head + tail, head + u"x" + tail));
    EXPECT_TRUE(TextUtilities::canonicallyEquivalent(u"\u1100\u1161", u"\uAC00"));
    EXPECT_FALSE(TextUtilities::canonicallyEquivalent(u"xe\u0301y", u"xe\u0327y"));
}
