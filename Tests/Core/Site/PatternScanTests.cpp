// The scan's hand-written matchers against ICU's regex engine running the patterns they stand
// for, on random fragments of markup chosen to hit word boundaries, quotes, white space,
// combining and format characters and unclosed tags.
#include "TarnwickCore/Site/HTMLLinkExtractor.h"
#include "TarnwickCore/Site/PatternScan.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Text/Regex.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/RandomBytes.h"

#include <gtest/gtest.h>

#include <random>

using namespace tarnwick;

namespace {

// The reference for link extraction is each case-insensitive "<a" tag with a quoted href, its
// value trimmed of white space and newlines. Because the value pattern is [^"']+, an empty value
// gives no match, and a value may open with one kind of quote and close with the other.
std::vector<std::u16string> regexHrefs(std::u16string_view html) {
    static const Regex anchor = Regex::literal(R"(<a\b[^>]*\bhref\s*=\s*["']([^"']+)["'][^>]*>)", Regex::caseInsensitive);
    std::vector<std::u16string> out;
    for (const auto& match : anchor.matches(html)) {
        out.emplace_back(TextUtilities::trimmingWhitespaceAndNewlines(match.text(html, 1)));
    }
    return out;
}

// The reference for titles takes the inner text of the first h1, or else of the first title
// element. It removes the tags, turns each "&amp;" into "&" and trims the ends; with neither
// element it returns nullopt.
std::optional<std::u16string> regexTitle(std::u16string_view html) {
    static const Regex heading =
        Regex::literal(R"(<h1\b[^>]*>(.*?)</h1>)", Regex::caseInsensitive | Regex::dotMatchesLineSeparators);
    static const Regex title =
        Regex::literal(R"(<title\b[^>]*>(.*?)</title>)", Regex::caseInsensitive | Regex::dotMatchesLineSeparators);
    static const Regex tag = Regex::literal(R"(<[^>]+>)");
    auto match = heading.firstMatch(html);
    if (!match) match = title.firstMatch(html);
    if (!match) return std::nullopt;
    std::u16string text = tag.replacingMatches(match->text(html, 1), u"");
    // The search resumes at at + 1, which skips the '&' just written, so "&amp;amp;" becomes
    // "&amp;": it is decoded once only.
    for (size_t at = text.find(u"&amp;"); at != std::u16string::npos; at = text.find(u"&amp;", at + 1)) {
        text.replace(at, 5, 1, u'&');
    }
    return std::u16string(TextUtilities::trimmingWhitespaceAndNewlines(text));
}

// Joins between zero and maxFragments fragments, with repeats allowed; the + 1 lets the count
// reach maxFragments itself.
std::u16string randomMarkup(std::mt19937& random, const std::vector<std::u16string>& fragments, size_t maxFragments) {
    std::u16string out;
    size_t count = random() % (maxFragments + 1);
    for (size_t i = 0; i < count; ++i) out += fragments[random() % fragments.size()];
    return out;
}

} // namespace

TEST(PatternScan, LinkExtractionMatchesTheRegex) {
    const std::vector<std::u16string> fragments = {
        u"<a", u"<A", u"<a ", u"<ab", u"<a1", u"<a_", u"<a\u0301", u"<a\u200D", u"<a\u00AD", u"<a\u00E9", u" ",
        u"\n", u"\u2028", u"\u00A0", u"\u000B", u"href", u"HREF", u"hRef", u"xhref", u"_href", u"\u00E9href",
        u"\u0301href", u"=", u" = ", u"\"", u"'", u">", u"<", u"x", u"a.html", u"\U0001F600", u"1", u"-", u"\u3000", u"\u0085", u"\u000B="};
    std::mt19937 random(1);
    // The fixed seed makes every run draw the same inputs, so the markup printed on a failure
    // reproduces it.
    for (int i = 0; i < 60000; ++i) {
        auto html = randomMarkup(random, fragments, 14);
        auto expected = regexHrefs(html);
        // Each input is checked both as UTF-16 and as its UTF-8 encoding, and both must give the
        // regex's hrefs.
        ASSERT_EQ(HTMLLinkExtractor().hrefs(html), expected) << u8(html);
        ASSERT_EQ(HTMLLinkExtractor().hrefs(u8(html)), expected) << u8(html);
    }
}

TEST(PatternScan, TitlesMatchTheRegex) {
    const std::vector<std::u16string> fragments = {
        u"<h1", u"<H1", u"<h1 ", u"<h10", u"<h1x", u"<h1\u0301", u"<h1\u00AD", u"</h1>", u"</H1>", u"</h1",
        u"<title", u"<TITLE", u"<title ", u"<titles", u"</title>", u"</TiTlE>", u"<b>", u"</b>", u"<>", u"<",
        u">", u"&amp;", u"&amp", u" ", u"\n", u"\u2028", u"x", u"\u00E9", u"\U0001F600", u"&lt;"};
    std::mt19937 random(2);
    for (int i = 0; i < 60000; ++i) {
        auto html = randomMarkup(random, fragments, 12);
        auto expected = regexTitle(html);
        // The title is also compared on both encodings, since the scan may be handed either.
        ASSERT_EQ(SiteGraphBuilder::titleFromHTML(html), expected) << u8(html);
        ASSERT_EQ(SiteGraphBuilder::titleFromHTML(u8(html)), expected) << u8(html);
    }
}

// isValidUTF8 must accept exactly the byte strings that the strict decoder accepts, on bytes drawn
// near the edges of valid encodings.
TEST(PatternScan, UTF8ValidityAgreesWithStrictDecoding) {
    std::mt19937 random(3);
    for (int round = 0; round < 200000; ++round) {
        const std::string bytes = test::bytesNearUTF8Boundaries(random);
        ASSERT_EQ(PatternScan::isValidUTF8(bytes), UTF8::decode(bytes).has_value()) << round;
    }
}
