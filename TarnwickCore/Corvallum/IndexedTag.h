#pragma once
#include "TarnwickCore/Site/HashCombine.h"
#include "TarnwickCore/Corvallum/TagAncestry.h"
#include "TarnwickCore/Text/TextRange.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One attribute of a start tag: its value exactly as written (no character references
// decoded) and the range of the value's units, quotes excluded. An attribute without a value
// has an empty range where a value would start.
struct IndexedAttribute {
    std::u16string value;
    TextRange valueRange;

    friend bool operator==(const IndexedAttribute&, const IndexedAttribute&) = default;
};

// One element of a page's source as the tag indexer recognised it. Offsets count UTF-16 units.
struct IndexedTag {
    std::u16string tagName;                    // ASCII letters lower-cased
    TextRange fullRange;                       // whole element, start tag only, or to the end of the text
    std::optional<TextRange> innerTextRange;   // content between the tags; present only with innerText
    std::optional<std::u16string> innerText;   // normalised content with tags removed; never empty
    std::map<std::u16string, IndexedAttribute> attributes; // by lower-cased name, last one written wins
    std::vector<std::u16string> classes;       // of the class attribute, in written order
    TagAncestry ancestorTags;                  // open elements around the start tag, innermost first
    int siblingIndex = 0;                      // earlier same-named start tags under the same parent

    friend bool operator==(const IndexedTag&, const IndexedTag&) = default;
};

// Hashing for sets of ranges.
struct TextRangeHash {
    size_t operator()(const TextRange& r) const noexcept {
        return std::hash<size_t>()(r.location) ^ (std::hash<size_t>()(r.length) * 0x9E3779B97F4A7C15ull);
    }
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::IndexedAttribute> {
    size_t operator()(const tarnwick::IndexedAttribute& a) const noexcept {
        size_t seed = std::hash<std::u16string>()(a.value);
        tarnwick::hashCombineValue(seed, a.valueRange.location);
        tarnwick::hashCombineValue(seed, a.valueRange.length);
        return seed;
    }
};

// Over the same eight fields that equality compares, so tags can key hashed sets and maps.
// Optional fields and lists feed their presence or length in, so that content shifted from one
// field or element into the next does not hash alike by construction.
template <>
struct std::hash<tarnwick::IndexedTag> {
    size_t operator()(const tarnwick::IndexedTag& t) const noexcept {
        using tarnwick::hashCombine;
        using tarnwick::hashCombineValue;
        size_t seed = std::hash<std::u16string>()(t.tagName);
        hashCombine(seed, tarnwick::TextRangeHash()(t.fullRange));
        hashCombineValue(seed, t.innerTextRange.has_value());
        if (t.innerTextRange) hashCombine(seed, tarnwick::TextRangeHash()(*t.innerTextRange));
        hashCombineValue(seed, t.innerText.has_value());
        if (t.innerText) hashCombineValue(seed, *t.innerText);
        hashCombineValue(seed, t.attributes.size());
        for (const auto& [name, attribute] : t.attributes) {
            hashCombineValue(seed, name);
            hashCombineValue(seed, attribute);
        }
        hashCombineValue(seed, t.classes.size());
        for (const auto& name : t.classes) hashCombineValue(seed, name);
        hashCombineValue(seed, t.ancestorTags.size());
        for (const auto& name : t.ancestorTags) hashCombineValue(seed, name);
        hashCombineValue(seed, t.siblingIndex);
        return seed;
    }
};
