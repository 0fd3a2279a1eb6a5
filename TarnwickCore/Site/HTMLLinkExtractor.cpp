#include "TarnwickCore/Site/HTMLLinkExtractor.h"

#include "TarnwickCore/Text/Regex.h"
#include "TarnwickCore/Text/TextUtilities.h"

namespace tarnwick {

std::vector<std::u16string> HTMLLinkExtractor::hrefs(std::u16string_view html) const {
    // A matcher is not shareable between threads; each thread keeps its own.
    thread_local const Regex anchor =
        Regex::literal(R"(<a\b[^>]*\bhref\s*=\s*["']([^"']+)["'][^>]*>)", Regex::caseInsensitive);
    std::vector<std::u16string> out;
    for (const auto& match : anchor.matches(html)) {
        out.emplace_back(TextUtilities::trimmingWhitespaceAndNewlines(match.text(html, 1)));
    }
    return out;
}

} // namespace tarnwick
