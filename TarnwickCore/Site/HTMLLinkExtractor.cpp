#include "TarnwickCore/Site/HTMLLinkExtractor.h"

#include "TarnwickCore/Site/PatternScan.h"
#include "TarnwickCore/Text/TextUtilities.h"

namespace tarnwick {

// Matches what the pattern <a\b[^>]*\bhref\s*=\s*["']([^"']+)["'][^>]*> (case-insensitive)
// matches, without a regex engine: the scan runs it over every page of a site.
//
// How the pattern decides: after "<a" and a word boundary, [^>]* reaches at most the first ">"
// and gives back from the end, so the last "href" of that stretch that completes the rest is
// taken. The value runs to the next quote of either kind (it may hold ">"), and the match ends
// at the first ">" after the closing quote.
std::vector<std::u16string> HTMLLinkExtractor::hrefs(std::u16string_view html) const {
    using namespace PatternScan;
    std::vector<std::u16string> out;
    const size_t n = html.size();
    const size_t lastGreaterThan = html.rfind(u'>');
    if (lastGreaterThan == std::u16string_view::npos) return out;
    auto isQuote = [](char16_t c) { return c == u'"' || c == u'\''; };

    size_t tagEnd = 0;  // the first ">" at or after the current tag's start, kept across tags
    bool tagEndKnown = false;
    size_t p = 0;
    while ((p = find(html, u'<', p)) != std::u16string_view::npos) {
        if (p + 1 >= n || (html[p + 1] != u'a' && html[p + 1] != u'A') || !isWordBoundary(html, p + 2)) {
            ++p;
            continue;
        }
        const size_t start = p + 2;
        if (!tagEndKnown || tagEnd < start) {
            tagEnd = find(html, u'>', start);
            tagEndKnown = true;
        }
        if (tagEnd == std::u16string_view::npos) break;  // no ">" left: nothing further can match

        bool matched = false;
        for (size_t q = tagEnd >= start + 4 ? tagEnd - 4 + 1 : start; q-- > start;) {
            if ((html[q] | 0x20) != u'h' || !startsWithIgnoringASCIICase(html, q, "href") || !isWordBoundary(html, q)) {
                continue;
            }
            size_t r = q + 4;
            while (r < n && isSpace(html[r])) ++r;
            if (r >= n || html[r] != u'=') continue;
            ++r;
            while (r < n && isSpace(html[r])) ++r;
            if (r >= n || !isQuote(html[r])) continue;
            const size_t valueStart = ++r;
            while (r < n && !isQuote(html[r])) ++r;
            if (r == valueStart || r >= n) continue;
            const size_t valueEnd = r++;
            if (r > lastGreaterThan) continue;
            out.emplace_back(TextUtilities::trimmingWhitespaceAndNewlines(html.substr(valueStart, valueEnd - valueStart)));
            p = find(html, u'>', r) + 1;
            matched = true;
            break;
        }
        if (!matched) ++p;
    }
    return out;
}

} // namespace tarnwick
