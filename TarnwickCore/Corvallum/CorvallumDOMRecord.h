#pragma once
#include "TarnwickCore/Corvallum/CorvallumRect.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Who made a rendered element: the page's HTML parser, from markup written in the page, or a
// script of the page.
enum class CorvallumElementMaker { parser, script };

// The 26 values the collector reports for one rendered element, or for one `::before` or
// `::after` pseudo-element of an element, in their fixed order. Build records through
// `CorvallumDOMRecord`, which normalises the case of the tag-name fields.
struct CorvallumDOMRecordFields {
    std::u16string tagName;                                  // lower-cased by the record
    CorvallumRect rect;                                      // border box (owner's box for a pseudo-element)
    std::optional<std::u16string> textSnippet;               // own direct text, collapsed
    std::optional<std::u16string> elementID;
    std::vector<std::u16string> classList;
    std::optional<std::u16string> role;
    std::map<std::u16string, std::u16string> attributes;
    std::vector<std::u16string> ancestorTags;                // innermost first, lower-cased by the record
    std::vector<std::u16string> ancestorSignatures;          // tag#id.class..., innermost first, lower-cased
    std::optional<int> siblingIndex;                         // earlier same-tag siblings; absent without parent
    bool isVisible = false;
    bool inShadowDOM = false;
    bool transformed = false;
    std::optional<std::u16string> pseudoElement;             // "::before" or "::after"
    std::optional<std::u16string> renderedTextSnippet;       // what a pseudo-element's content renders
    std::optional<std::u16string> contentSourceAttribute;    // owner attribute equal to that text
    std::optional<double> effectiveOpacity;
    std::optional<double> textColorAlpha;
    std::optional<double> fontSize;
    bool hasPaintedSurface = false;
    bool isPointerHitTarget = false;
    std::vector<std::u16string> displayContentsAncestors;    // signatures, innermost first, lower-cased
    std::optional<std::u16string> shadowHostTagName;         // lower-cased by the record
    std::optional<std::u16string> shadowHostID;
    std::vector<std::u16string> shadowHostClassList;
    std::map<std::u16string, std::u16string> shadowHostAttributes;
    // All of the element's text, its descendants' included, collapsed and cut like its own
    // text; absent when that is its own text. Element records only.
    std::optional<std::u16string> contentText;
    // For an element without any text: the whole text of the nearest earlier and later element
    // sibling with its tag, empty when that sibling has none; absent when there is no such sibling.
    std::optional<std::u16string> previousSiblingText;
    std::optional<std::u16string> nextSiblingText;
    // What the preview saw happen to the element since its page began to load; absent, false
    // and empty where it could not follow the page (facts missing). Element records only.
    std::optional<CorvallumElementMaker> madeBy;
    // For an element the parser made: its place among the parser's elements of its name, from 0,
    // in the page's order as the parser left it, and how many of that name the parser made.
    std::optional<int> parsedOrdinal;
    std::optional<int> parsedCount;
    // The start tag the parser made it from, as the browser's parser tells reading the text the
    // fence is mapped against: its place among the text's start tags of the element's name where
    // the parser reads markup, from 0 in text order, and how many there are. Absent where that
    // is not known (see CorvallumSourceTreeScript).
    std::optional<int> sourceOrdinal;
    std::optional<int> sourceCount;
    bool movedByScript = false;
    bool textChangedByScript = false;     // its own text
    bool contentChangedByScript = false;  // anything it holds: its own text, elements, their text
    std::vector<std::u16string> attributesChangedByScript;

    friend bool operator==(const CorvallumDOMRecordFields&, const CorvallumDOMRecordFields&) = default;
};

struct CorvallumDOMRecord : CorvallumDOMRecordFields {
    // Stores the values unchanged except that `tagName`, every entry of `ancestorTags`,
    // `ancestorSignatures` and `displayContentsAncestors`, and `shadowHostTagName` are
    // lower-cased with the full Unicode mapping (ids and classes inside a signature too).
    explicit CorvallumDOMRecord(CorvallumDOMRecordFields fields);

    bool isGeneratedRenderedSurface() const { return pseudoElement.has_value(); }
    // All of the element's text as the page shows it; absent when it has none.
    const std::optional<std::u16string>& wholeText() const { return contentText ? contentText : textSnippet; }
    // Hidden, nearly transparent, with nearly transparent text, or with a vanishing font.
    // An absent value never suppresses.
    bool isVisuallySuppressed() const;

    friend bool operator==(const CorvallumDOMRecord&, const CorvallumDOMRecord&) = default;
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::CorvallumDOMRecord> {
    // Over a few identifying fields: equal records always hash equally.
    size_t operator()(const tarnwick::CorvallumDOMRecord& r) const noexcept {
        size_t seed = std::hash<std::u16string>()(r.tagName);
        seed ^= std::hash<tarnwick::CorvallumRect>()(r.rect) + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
        if (r.textSnippet) seed ^= std::hash<std::u16string>()(*r.textSnippet) + (seed << 6) + (seed >> 2);
        if (r.pseudoElement) seed ^= std::hash<std::u16string>()(*r.pseudoElement) + (seed << 6) + (seed >> 2);
        return seed;
    }
};
