/*
 * Checks the basic text helpers against fixed examples. These are strict UTF-8 decoding with exact
 * round trips, regular expressions whose classes and flags cover Unicode and whose ranges count
 * UTF-16 units, numeric case-insensitive collation, and the normalization, grapheme, trimming,
 * splitting and casing helpers. Each test builds its own inputs and compares with literal results,
 * so no test depends on another.
 */
#include "TarnwickCore/Text/Collation.h"
#include "TarnwickCore/Text/Regex.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(UTF8, StrictDecodingRejectsMalformedInput) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"\xC3\xA9t\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},        // U+1F600, a surrogate pair in UTF-16
        {"\xC3", false},                    // truncated
        {"\xC0\xAF", false},                // overlong "/"
        {"\xED\xA0\x80", false},            // encoded surrogate
        {"ok\xFF", false},
        {"", true},
    };
    // A well-formed case must hold no U+FFFD and must encode back to exactly its bytes, so
    // decoding neither substitutes nor alters anything.
    for (const auto& c : cases) {
        auto decoded = UTF8::decode(c.bytes);
        EXPECT_EQ(decoded.has_value(), c.valid) << c.bytes;
        if (decoded) {
            EXPECT_EQ(decoded->find(u'\uFFFD'), std::u16string::npos);
            EXPECT_EQ(UTF8::encode(*decoded), c.bytes);
        }
    }
    // U+1F600 lies above the Basic Multilingual Plane, so its four bytes decode to a lead and a
    // trail surrogate: two code units.
    EXPECT_EQ(UTF8::decode("\xF0\x9F\x98\x80")->size(), 2u);
}

TEST(UTF8, KeepsLineSeparatorsAndNoBreakSpacesExactly) {
    // The literal is split after each escape because d, e and f are hex digits and would otherwise
    // be read into the preceding \x escape.
    std::string bytes = "a\r\nb\rc\xE2\x80\xA8" "d\xE2\x80\xA9" "e\xC2\xA0" "f";
    auto text = UTF8::decode(bytes);
    ASSERT_TRUE(text);
    // CR LF, a lone CR, U+2028, U+2029 and the no-break space all survive unchanged; none becomes
    // LF or a plain space.
    EXPECT_EQ(*text, u"a\r\nb\rc\u2028d\u2029e\u00A0f");
    EXPECT_EQ(UTF8::encode(*text), bytes);
}

TEST(Regex, UnicodeAwareClassesAndFlags) {
    // \s must match the no-break space and the em space, not only ASCII white space.
    auto ws = Regex::literal(R"(a\sb)");
    EXPECT_TRUE(ws.isMatch(u"a\u00A0b"));
    EXPECT_TRUE(ws.isMatch(u"a\u2003b"));

    auto word = Regex::literal(R"(\bcafé\b)");
    EXPECT_TRUE(word.isMatch(u"le café noir"));
    // Here é counts as a word character, so there is no boundary between "e" and "c" or between
    // "é" and "s".
    EXPECT_FALSE(word.isMatch(u"lecafés"));

    auto ci = Regex::literal("<DIV", Regex::caseInsensitive);
    EXPECT_TRUE(ci.isMatch(u"<div>"));

    auto dot = Regex::literal("a.b", Regex::dotMatchesLineSeparators);
    EXPECT_TRUE(dot.isMatch(u"a\nb"));
    // Without the flag, the dot does not match a newline.
    EXPECT_FALSE(Regex::literal("a.b").isMatch(u"a\nb"));

    // A pattern that does not compile comes back as an empty optional.
    EXPECT_FALSE(Regex::make(u"(unclosed").has_value());
}

TEST(Regex, MatchesReportUTF16RangesAndGroups) {
    // "😀" is two code units: offsets after it shift by two.
    std::u16string text = u"😀 id=\"x\" class=\"y\"";
    // Group 1 is the attribute name and group 2 the quoted value.
    auto attr = Regex::literal(R"((\w+)="([^"]*)\")");
    auto all = attr.matches(text);
    ASSERT_EQ(all.size(), 2u);
    // The emoji takes units 0 and 1 and the space unit 2, so "id" starts at 3.
    EXPECT_EQ(all[0].range().location, 3u);
    EXPECT_EQ(all[0].text(text, 1), u"id");
    EXPECT_EQ(all[1].text(text, 2), u"y");

    // Unit 9 is the space after x="x", so the range leaves out the first match and finds only
    // class.
    auto inRange = attr.matches(text, TextRange{9, text.size() - 9});
    ASSERT_EQ(inRange.size(), 1u);
    EXPECT_EQ(inRange[0].text(text, 1), u"class");

    auto optional = Regex::literal("a(b)?c");
    auto m = optional.firstMatch(u"ac");
    ASSERT_TRUE(m);
    // The optional group took no part in the match, so it is absent rather than an empty string.
    EXPECT_FALSE(m->group(1).has_value());

    EXPECT_EQ(Regex::literal("(o)").replacingMatches(u"foo", u"[$1]"), u"f[o][o]");

    // Copies match independently.
    Regex copy = attr;
    EXPECT_EQ(copy.matches(text).size(), 2u);
}

// Digits compare as numbers, so page2 comes first, though "1" < "2" unit by unit. Case is ignored,
// so "apple" precedes "Banana" although "B" has the lower code.
TEST(Collation, NumericCaseInsensitiveOrder) {
    EXPECT_LT(Collation::localizedStandardCompare(u"page2", u"page10"), 0);
    EXPECT_EQ(Collation::localizedStandardCompare(u"About", u"about"), 0);
    EXPECT_LT(Collation::localizedStandardCompare(u"apple", u"Banana"), 0);
    // Containment ignores case and the diaeresis: "Ü" matches "u".
    EXPECT_TRUE(Collation::localizedStandardContains(u"Über Uns", u"uber"));
    EXPECT_FALSE(Collation::localizedStandardContains(u"Contact", u"xyz"));
}

TEST(TextUtilities, NormalizationGraphemesTrimSplit) {
    EXPECT_TRUE(TextUtilities::canonicallyEquivalent(u"e\u0301", u"\u00E9"));
    EXPECT_FALSE(TextUtilities::canonicallyEquivalent(u"e", u"\u00E9"));
    // Eight code units make three graphemes: e with its combining accent, the face, and the thumb
    // with its skin-tone modifier.
    EXPECT_EQ(TextUtilities::graphemeCount(u"e\u0301😀👍🏽"), 3u);
    EXPECT_EQ(TextUtilities::trimmingWhitespaceAndNewlines(u" \n\t\u00A0hi there\r\n\u2028"), u"hi there");
    // Only spaces and tabs are trimmed here, so the newline before the final space stays.
    EXPECT_EQ(TextUtilities::trimmingWhitespace(u" hi\n "), u"hi\n");
    // Empty pieces are kept: between the two slashes and after the last one.
    auto parts = TextUtilities::split(u"a//b/", u'/');
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[1], u"");
    EXPECT_EQ(parts[3], u"");
    EXPECT_EQ(TextUtilities::lowercased(u"ÉCOLE"), u"école");
}

TEST(TextUtilities, SingleLineCollapsesWhiteSpaceAndLineBreaks) {
    const std::vector<std::pair<std::u16string, std::u16string>> cases{
        {u"About the\n      harbour office", u"About the harbour office"},
        {u"  \tTides\r\n\u2028and\u00A0\u00A0moons \n", u"Tides and moons"},
        {u"\U0001F600\n\U0001F600", u"\U0001F600 \U0001F600"},
        {u" \n ", u""},
        {u"Plain", u"Plain"},
    };
    // Each run of spaces, tabs, line breaks or no-break spaces becomes one space and the ends are
    // trimmed; an all-blank text gives "".
    for (const auto& [text, expected] : cases) EXPECT_EQ(TextUtilities::singleLine(text), expected);
}

TEST(TextUtilities, PrefixNeverSplitsASurrogatePair) {
    std::u16string text = u"ab😀cd";
    // A limit of 3 would end between the emoji's halves at units 2 and 3, so the prefix stops at
    // 2. A limit past the end gives the whole text.
    EXPECT_EQ(TextUtilities::prefixKeepingPairs(text, 3), u"ab");
    EXPECT_EQ(TextUtilities::prefixKeepingPairs(text, 4), u"ab😀");
    EXPECT_EQ(TextUtilities::prefixKeepingPairs(text, 2), u"ab");
    EXPECT_EQ(TextUtilities::prefixKeepingPairs(text, 100), text);
}
