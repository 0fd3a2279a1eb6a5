/*
 * Declares the value types a page inspection yields, plus a std::hash specialization for each, so
 * snapshots and their items can serve as keys in unordered containers. Items hold UTF-16 text, and
 * the snapshot's count methods summarise its four lists; the loop-based counts are defined out of
 * line. Each type compares by defaulted member-wise equality, and each hash mixes exactly the
 * members that equality compares.
 */
#pragma once
#include "TarnwickCore/Site/HashCombine.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// What page inspection found in the rendered page. Plain values; every list keeps the order in
// which the page listed its items.

struct PageInspectionHeading {
    std::int64_t level = 0;  // 1 to 6; 0 when the tag name gave no number
    std::u16string text;     // at most 160 UTF-16 code units
    // Absent when the heading has no id attribute or an empty one.
    std::optional<std::u16string> elementID;
    friend bool operator==(const PageInspectionHeading&, const PageInspectionHeading&) = default;
};

struct PageInspectionLink {
    std::u16string href;  // the raw attribute, not resolved
    std::u16string text;  // at most 120 UTF-16 code units
    bool isLocal = false;
    friend bool operator==(const PageInspectionLink&, const PageInspectionLink&) = default;
};

struct PageInspectionImage {
    std::u16string src;
    // Absent when the img has no alt attribute; an empty or blank alt is kept as given.
    std::optional<std::u16string> alt;
    // True both for an absent alt and for one that is empty after trimming whitespace.
    bool isMissingAlt = false;
    friend bool operator==(const PageInspectionImage&, const PageInspectionImage&) = default;
};

struct PageInspectionStylesheet {
    std::optional<std::u16string> href;  // absent for an embedded style element
    std::int64_t ruleCount = 0;
    // Set to the error's name when reading the sheet's rules threw; ruleCount is then 0.
    std::optional<std::u16string> inaccessibleReason;
    friend bool operator==(const PageInspectionStylesheet&, const PageInspectionStylesheet&) = default;
};

struct PageInspectionSnapshot {
    std::u16string title;
    std::optional<std::u16string> language;
    std::vector<PageInspectionHeading> headings;
    std::vector<PageInspectionLink> links;
    std::vector<PageInspectionImage> images;
    std::vector<PageInspectionStylesheet> stylesheets;

    std::int64_t headingCount() const { return static_cast<std::int64_t>(headings.size()); }
    std::int64_t localLinkCount() const;
    // Every link not flagged local, including mailto:, tel: and hrefs that do not parse as URLs.
    std::int64_t externalLinkCount() const { return static_cast<std::int64_t>(links.size()) - localLinkCount(); }
    std::int64_t imageCount() const { return static_cast<std::int64_t>(images.size()); }
    std::int64_t missingAltImageCount() const;
    std::int64_t stylesheetCount() const { return static_cast<std::int64_t>(stylesheets.size()); }
    std::int64_t cssRuleCount() const;
    std::int64_t inaccessibleStylesheetCount() const;

    friend bool operator==(const PageInspectionSnapshot&, const PageInspectionSnapshot&) = default;
};

} // namespace tarnwick

// Equal values hash alike.
template <>
struct std::hash<tarnwick::PageInspectionHeading> {
    size_t operator()(const tarnwick::PageInspectionHeading& h) const noexcept {
        // The hash is seeded from the first member and then combined with the rest in declaration
        // order, so it depends on the same members that operator== compares.
        size_t seed = std::hash<std::int64_t>()(h.level);
        tarnwick::hashCombineValue(seed, h.text);
        tarnwick::hashCombineValue(seed, h.elementID);
        return seed;
    }
};

template <>
struct std::hash<tarnwick::PageInspectionLink> {
    size_t operator()(const tarnwick::PageInspectionLink& l) const noexcept {
        size_t seed = std::hash<std::u16string>()(l.href);
        tarnwick::hashCombineValue(seed, l.text);
        tarnwick::hashCombineValue(seed, l.isLocal);
        return seed;
    }
};

template <>
struct std::hash<tarnwick::PageInspectionImage> {
    size_t operator()(const tarnwick::PageInspectionImage& i) const noexcept {
        size_t seed = std::hash<std::u16string>()(i.src);
        tarnwick::hashCombineValue(seed, i.alt);
        tarnwick::hashCombineValue(seed, i.isMissingAlt);
        return seed;
    }
};

template <>
struct std::hash<tarnwick::PageInspectionStylesheet> {
    size_t operator()(const tarnwick::PageInspectionStylesheet& s) const noexcept {
        // href may be absent, so the seed comes from the optional's own hash, which hashes every
        // empty optional alike.
        size_t seed = std::hash<std::optional<std::u16string>>()(s.href);
        tarnwick::hashCombineValue(seed, s.ruleCount);
        tarnwick::hashCombineValue(seed, s.inaccessibleReason);
        return seed;
    }
};

template <>
struct std::hash<tarnwick::PageInspectionSnapshot> {
    size_t operator()(const tarnwick::PageInspectionSnapshot& s) const noexcept {
        size_t seed = std::hash<std::u16string>()(s.title);
        tarnwick::hashCombineValue(seed, s.language);
        // Each list's length goes in too, so items cannot slide from one list to the next.
        auto list = [&seed](const auto& items) {
            // The size goes in before the items, so even an empty list changes the seed.
            tarnwick::hashCombineValue(seed, items.size());
            for (const auto& item : items) tarnwick::hashCombineValue(seed, item);
        };
        list(s.headings);
        list(s.links);
        list(s.images);
        list(s.stylesheets);
        return seed;
    }
};
