#include "TarnwickCore/Site/HTMLLinkExtractor.h"

#include "TarnwickCore/Site/PatternScan.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <algorithm>

namespace tarnwick {

// Matches what the pattern <a\b[^>]*\bhref\s*=\s*["']([^"']+)["'][^>]*> (case-insensitive)
// matches, without a regex engine: the scan runs it over every page of a site.
//
// How the pattern decides: after "<a" and a word boundary, [^>]* reaches at most the first ">"
// and gives back from the end, so the last "href" of that stretch that completes the rest is
// taken. The value runs to the next quote of either kind (it may hold ">"), and the match ends
// at the first ">" after the closing quote.
namespace {

template <typename Char, typename Visit>
void anchorHrefs(std::basic_string_view<Char> html, Visit&& visit) {
    using namespace PatternScan;
    const size_t n = html.size();
    const size_t lastGreaterThan = html.rfind(Char('>'));
    if (lastGreaterThan == std::basic_string_view<Char>::npos) return;
    auto isQuote = [](Char c) { return c == Char('"') || c == Char('\''); };
    constexpr size_t npos = std::basic_string_view<Char>::npos;

    size_t tagEnd = 0;  // the first ">" at or after the current tag's start, kept across tags
    bool tagEndKnown = false;
    size_t p = 0;
    while ((p = findAnchorOpen(html, p)) != npos) {
        if (!isWordBoundary(html, p + 2)) {
            ++p;
            continue;
        }
        const size_t start = p + 2;
        if (!tagEndKnown || tagEnd < start) {
            tagEnd = find(html, Char('>'), start);
            tagEndKnown = true;
        }
        if (tagEnd == npos) break;  // no ">" left: nothing further can match

        bool matched = false;
        for (size_t q = tagEnd >= start + 4 ? tagEnd - 4 + 1 : start; q-- > start;) {
            if ((html[q] | 0x20) != Char('h') || !startsWithIgnoringASCIICase(html, q, "href") || !isWordBoundary(html, q)) {
                continue;
            }
            size_t r = q + 4;
            skipSpaces(html, r);
            if (r >= n || html[r] != Char('=')) continue;
            ++r;
            skipSpaces(html, r);
            if (r >= n || !isQuote(html[r])) continue;
            const size_t valueStart = ++r;
            while (r < n && !isQuote(html[r])) ++r;
            if (r == valueStart || r >= n) continue;
            const size_t valueEnd = r++;
            if (r > lastGreaterThan) continue;
            visit(html.substr(valueStart, valueEnd - valueStart));
            p = find(html, Char('>'), r) + 1;
            matched = true;
            break;
        }
        if (!matched) ++p;
    }
}

} // namespace

std::vector<std::u16string> HTMLLinkExtractor::hrefs(std::u16string_view html) const {
    std::vector<std::u16string> out;
    anchorHrefs(html, [&](std::u16string_view value) {
        out.emplace_back(TextUtilities::trimmingWhitespaceAndNewlines(value));
    });
    return out;
}

std::vector<std::u16string> HTMLLinkExtractor::hrefs(std::string_view utf8Html) const {
    std::vector<std::u16string> out;
    forEachHref(utf8Html, [&](std::u16string_view value) { out.emplace_back(value); });
    return out;
}

void HTMLLinkExtractor::forEachHref(std::string_view utf8Html, const std::function<void(std::u16string_view)>& visit) const {
    std::u16string value;
    anchorHrefs(utf8Html, [&](std::string_view bytes) {
        // Values are short and nearly always ASCII: widen those without a converter.
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            value.assign(bytes.begin(), bytes.end());
        } else {
            value = u16(bytes);
        }
        visit(TextUtilities::trimmingWhitespaceAndNewlines(value));
    });
}

} // namespace tarnwick
