#pragma once
#include "TarnwickCore/Text/TextRange.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// One distinct reference of a page: its trimmed text and every place it was found.
struct LiveSiteReference {
    std::u16string text;
    // The trimmed values' ranges in the page text, in order; they never overlap.
    std::vector<TextRange> ranges;

    friend bool operator==(const LiveSiteReference&, const LiveSiteReference&) = default;
};

// Finds the `src` and `href` values a fetched page refers to, and writes the local paths of the
// stored ones back in their place.
struct LiveSiteReferenceScanner {
    // Every quoted `src="..."` or `href='...'` value anywhere in the text (attribute names such
    // as data-src included, srcset not), trimmed, empty ones dropped, distinct values in the
    // order of their first occurrence.
    static std::vector<LiveSiteReference> resourceReferences(std::u16string_view page);

    // The page with each range of a reference named in `localPaths` replaced by that reference's
    // local path. Only the found ranges change: the same text elsewhere in the page (a colour,
    // a selector, script text) stays as it was.
    static std::u16string rewrite(std::u16string_view page, const std::vector<LiveSiteReference>& references,
                                  const std::unordered_map<std::u16string, std::u16string>& localPaths);
};

} // namespace tarnwick
