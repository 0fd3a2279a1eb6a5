/*
 * Finds the src and href attribute values in page text, and later splices local paths in at
 * exactly those places. resourceReferences groups repeated values into one LiveSiteReference
 * holding all its ranges. rewrite takes those references together with a map from reference text
 * to local path. The ranges must therefore come from the same page text that is passed to rewrite.
 */
#include "TarnwickCore/LiveFetch/LiveSiteReferenceScanner.h"

#include "TarnwickCore/Text/Regex.h"
#include "TarnwickCore/Text/TextUtilities.h"

#include <algorithm>
#include <utility>

namespace tarnwick {

std::vector<LiveSiteReference> LiveSiteReferenceScanner::resourceReferences(std::u16string_view page) {
    // Never destroyed: a fetch may still scan on its worker when the process exits.
    static const Regex& pattern =
        *new Regex(Regex::literal(R"(\b(?:src|href)\s*=\s*["']([^"']+)["'])", Regex::caseInsensitive));
    std::vector<LiveSiteReference> references;
    std::unordered_map<std::u16string, size_t> positions;
    for (const auto& match : pattern.matches(page)) {
        auto group = match.group(1);
        if (!group || group->end() > page.size()) continue;
        auto raw = page.substr(group->location, group->length);
        auto value = TextUtilities::trimmingWhitespaceAndNewlines(raw);
        if (value.empty()) continue;
        // The range starts where trimming left the value, found by pointer offset inside the
        // match: " a.png" captured at 40 gives location 41, length 5.
        const TextRange range{group->location + static_cast<size_t>(value.data() - raw.data()), value.size()};
        // The map gives each distinct text the index of its first entry, so a repeat only adds a
        // range.
        auto [found, inserted] = positions.try_emplace(std::u16string(value), references.size());
        if (inserted) references.push_back({std::u16string(value), {}});
        references[found->second].ranges.push_back(range);
    }
    return references;
}

std::u16string LiveSiteReferenceScanner::rewrite(std::u16string_view page, const std::vector<LiveSiteReference>& references,
                                                 const std::unordered_map<std::u16string, std::u16string>& localPaths) {
    std::vector<std::pair<TextRange, const std::u16string*>> replacements;
    for (const auto& reference : references) {
        auto found = localPaths.find(reference.text);
        if (found == localPaths.end()) continue;
        for (const auto& range : reference.ranges) replacements.emplace_back(range, &found->second);
    }
    // Sorting by location lets a single forward pass copy the gaps between replacements.
    std::sort(replacements.begin(), replacements.end(),
              [](const auto& a, const auto& b) { return a.first.location < b.first.location; });
    // One pass from the front builds the same text as replacing from the end backwards.
    std::u16string out;
    out.reserve(page.size());
    size_t copied = 0;
    for (const auto& [range, path] : replacements) {
        // A range that starts before the text already copied, or reaches past the page, is skipped
        // rather than spliced.
        if (range.location < copied || range.end() > page.size()) continue;
        out.append(page.substr(copied, range.location - copied));
        out.append(*path);
        copied = range.end();
    }
    // Whatever follows the last replacement is copied unchanged; with no replacements the page
    // comes back as it was.
    out.append(page.substr(copied));
    return out;
}

} // namespace tarnwick
