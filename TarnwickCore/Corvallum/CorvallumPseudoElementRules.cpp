/*
 * Builds the candidates for an element's generated `::before` or `::after` surface by searching
 * the page's source text. Selectors are formed from the record's id, classes and tag, most
 * specific first; the first one that occurs anywhere, compared case-insensitively, becomes the
 * match. When that match sits inside a `<style>` element it is widened to its whole rule block, or
 * to the style element when no block closes. An attribute candidate is added when the generated
 * content can be traced to one attribute, then always one style candidate. The folded page text,
 * each suffix's occurrence list and the `attr()` regex are built on first use and reused on later
 * calls, so they hold only while `html_` is unchanged.
 */
#include "TarnwickCore/Corvallum/CorvallumPseudoElementRules.h"

#include "TarnwickCore/Text/TextUtilities.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace tarnwick::candidate_rules {

using CorvallumRules::attribute;
using Entries = CorvallumEntries;

namespace {

// Simple case folding, code point by code point, keeping each code point's UTF-16 length so
// that offsets in the folded text are offsets in the original.
std::u16string folded(std::u16string_view text) {
    // Reserving `text.size()` is exact: each output code point takes as many units as its input.
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t start = i;
        UChar32 c;
        // `U16_NEXT` advances `i` past one code point; a lone surrogate comes back as itself with
        // length 1.
        U16_NEXT(text.data(), i, text.size(), c);
        UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        // A fold that would change the UTF-16 length is dropped, keeping the original code point
        // so positions stay aligned with `html_`.
        if (U16_LENGTH(f) != static_cast<int>(i - start)) f = c;
        if (U16_LENGTH(f) == 1) {
            out.push_back(static_cast<char16_t>(f));
        } else {
            out.push_back(U16_LEAD(f));
            out.push_back(U16_TRAIL(f));
        }
    }
    return out;
}

// One selector occurrence: the selector as written, the text range to jump to, whether that range
// is a complete rule, and the source text of that range.
struct StyleSourceMatch {
    std::u16string selector;
    TextRange range;
    bool isExact = false;
    std::u16string ruleText;
};

// For tag `div`, id `x`, classes `a b` and `::before` the order is `#x::before`, `div#x::before`,
// `.a.b::before`, `div.a.b::before`, `.a::before`, `div.a::before`, `.b::before`, `div.b::before`,
// `div::before`. With one class, the chain and the single class are the same string, and the dedup
// keeps the first.
std::vector<std::u16string> pseudoSelectorCandidates(const CorvallumDOMRecord& record, const std::u16string& ps) {
    std::vector<std::u16string> list;
    const std::u16string& tag = record.tagName;
    if (record.elementID && !record.elementID->empty()) {
        list.push_back(u"#" + *record.elementID + ps);
        list.push_back(tag + u"#" + *record.elementID + ps);
    }
    if (!record.classList.empty()) {
        std::u16string chain;
        for (const auto& c : record.classList) chain += u"." + c;
        list.push_back(chain + ps);
        list.push_back(tag + chain + ps);
        for (const auto& c : record.classList) {
            list.push_back(u"." + c + ps);
            list.push_back(tag + u"." + c + ps);
        }
    }
    list.push_back(tag + ps);
    std::vector<std::u16string> unique;
    for (auto& s : list)
        if (std::find(unique.begin(), unique.end(), s) == unique.end()) unique.push_back(std::move(s));
    return unique;
}

// Explains the style candidate: which selector paints it, the visible text when the record has
// some, and whether the range is the exact rule or a wider style block.
std::u16string pseudoElementReason(const std::u16string& label, const StyleSourceMatch& match,
                                   const CorvallumDOMRecord& record) {
    std::u16string reason = u"Painter: " + label + u" generated this " +
                            (record.hasPaintedSurface ? u"painted CSS surface" : u"generated visual surface") + u".";
    if (record.renderedTextSnippet) reason += u" Visible: " + quoted(*record.renderedTextSnippet) + u".";
    reason += match.isExact ? u" Source: exact pseudo-element style rule."
                            : u" Source: broader style-block jump; exact rule offsets were unavailable.";
    return reason;
}

} // namespace

// The first case-insensitive occurrence of `selector` in the page text. Every selector of a
// record ends with its pseudo-element, so only the places where that suffix occurs are tried.
std::optional<TextRange> CorvallumPseudoElementRules::findIgnoringCase(const std::u16string& selector,
                                                                      const std::u16string& ps) {
    // The whole page is folded once, on the first lookup, and then reused.
    if (!foldedText_) foldedText_ = folded(html_);
    const std::u16string& text = *foldedText_;
    std::u16string needle = folded(selector);
    std::u16string foldedSuffix = folded(ps);
    // An empty selector matches at the start with zero length.
    if (needle.empty()) return TextRange{0, 0};
    // A selector that does not end with the suffix falls back to a plain search of the folded
    // text.
    if (foldedSuffix.empty() || !TextUtilities::hasSuffix(needle, foldedSuffix)) {
        size_t at = text.find(needle);
        if (at == std::u16string::npos) return std::nullopt;
        return TextRange{at, needle.size()};
    }
    // Each suffix's start positions are collected once; the search resumes at `at + 1`, so
    // overlapping occurrences are kept.
    auto [it, inserted] = suffixOccurrences_.try_emplace(foldedSuffix);
    if (inserted) {
        for (size_t at = text.find(foldedSuffix); at != std::u16string::npos; at = text.find(foldedSuffix, at + 1))
            it->second.push_back(at);
    }
    // Only the part before the suffix is compared. For `.btn::before`, an occurrence of `::before`
    // at 120 checks text 116–120 against `.btn` and yields range {116, 12}.
    size_t prefixLength = needle.size() - foldedSuffix.size();
    std::u16string_view prefix = std::u16string_view(needle).substr(0, prefixLength);
    for (size_t at : it->second) {
        // An occurrence too near the start cannot have the prefix in front of it.
        if (at < prefixLength) continue;
        if (std::u16string_view(text).substr(at - prefixLength, prefixLength) == prefix)
            return TextRange{at - prefixLength, needle.size()};
    }
    return std::nullopt;
}

// From the selector to the brace that closes its block, all inside the style element.
std::optional<TextRange> CorvallumPseudoElementRules::cssRuleRange(TextRange selectorRange,
                                                                  TextRange styleRange) const {
    size_t end = styleRange.end();
    // The first `{` after the selector opens its block. With none before the style element ends,
    // no rule range exists.
    size_t open = selectorRange.end();
    while (open < end && html_[open] != u'{') ++open;
    if (open >= end) return std::nullopt;
    int depth = 0;
    for (size_t q = open; q < end; ++q) {
        if (html_[q] == u'{') {
            ++depth;
        } else if (html_[q] == u'}') {
            // Braces are counted so that nested blocks stay inside. For a selector at 10 of length
            // 9, `{` at 20 and the closing `}` at 24, the range is {10, 15}.
            if (--depth == 0) return TextRange{selectorRange.location, q + 1 - selectorRange.location};
        }
    }
    return std::nullopt;
}

void CorvallumPseudoElementRules::candidates(const CorvallumDOMRecord& record, const std::u16string& ps, double overlap,
                                             std::vector<CorvallumCandidate>& out) {
    const std::u16string& tag = record.tagName;
    std::optional<StyleSourceMatch> match;
    // Only the first selector found is used; later, less specific ones are not tried.
    for (const auto& selector : pseudoSelectorCandidates(record, ps)) {
        std::optional<TextRange> r = findIgnoringCase(selector, ps);
        if (!r) continue;
        StyleSourceMatch m{selector, *r, false, {}};
        const IndexedTag* style = nullptr;
        // The first style element whose full range encloses the occurrence is taken as its
        // container.
        for (const IndexedTag* e : lookup_.entriesNamed(u"style")) {
            if (e->fullRange.location <= r->location && e->fullRange.end() >= r->end()) {
                style = e;
                break;
            }
        }
        if (style) {
            if (auto rule = cssRuleRange(*r, style->fullRange)) {
                m.range = *rule;
                m.isExact = true;
            } else {
                // Inside a style element but with no closed block, the jump covers the whole style
                // element and `isExact` stays false.
                m.range = style->fullRange;
            }
        }
        // Outside any style element, the range and rule text remain the bare selector occurrence.
        m.ruleText = std::u16string(html_.substr(m.range.location, m.range.length));
        match = std::move(m);
        break;
    }
    // Without a match, the painter is named generically from the tag and pseudo-element.
    std::u16string painter = match ? match->selector : tag + ps;

    // An attribute the record already names takes precedence; only otherwise is the matched rule's
    // `content: attr(...)` read, and its name lowercased.
    std::optional<std::u16string> attributeName = record.contentSourceAttribute;
    if (!attributeName && match) {
        // The regex is made once. If making it fails, that failure is stored as well, so it is not
        // retried and this step is skipped.
        if (!attrRegex_) attrRegex_ = Regex::make(u"content\\s*:\\s*attr\\(\\s*([A-Za-z_][-A-Za-z0-9_:.]*)\\s*\\)",
                                                  Regex::caseInsensitive);
        if (*attrRegex_) {
            if (auto found = (*attrRegex_)->firstMatch(match->ruleText)) {
                if (found->group(1))
                    attributeName = TextUtilities::lowercased(found->text(match->ruleText, 1));
            }
        }
    }
    if (attributeName) {
        const Entries& narrowed = lookup_.narrow(record, true);
        const IndexedAttribute* a = nullptr;
        // With exactly one owner, its attribute is used directly. With several, the record itself
        // must carry the attribute, and exactly one writer of the rendered value must remain.
        if (narrowed.size() == 1) {
            a = attribute(*narrowed.front(), *attributeName);
        } else if (narrowed.size() > 1 && record.attributes.contains(*attributeName)) {
            // Of several owners, the first is another element as often as not: only the one
            // that writes the value the element renders stands for the visible text.
            Entries writers = lookup_.writersOfRenderedValues(record, narrowed, {&*attributeName});
            if (writers.size() == 1) a = attribute(*writers.front(), *attributeName);
        }
        // When no single owning attribute is found, no attribute candidate is added.
        if (a) {
            // The visible text prefers what was rendered and falls back to the attribute's value.
            std::u16string visible = record.renderedTextSnippet.value_or(a->value);
            out.push_back(maker_.make(record, kindFor(record, &*attributeName),
                                      u"@" + *attributeName + u"=" + quoted(a->value),
                                      CorvallumConfidence::editableAttribute, a->valueRange, overlap,
                                      u"Visible: " + quoted(visible) + u" generated by " + ps + u" from @" +
                                          *attributeName + u". Source: editable attribute on <" + tag +
                                          u">. Painter: " + painter + u"."));
        }
    }
    // Exactly one style candidate always follows: ranged to the match when there is one, and with
    // no range and `renderedOnly` confidence when there is not.
    if (match) {
        out.push_back(maker_.make(record, CorvallumCandidateKind::styleAttribute, match->selector,
                                  CorvallumConfidence::container, match->range, overlap,
                                  pseudoElementReason(match->selector, *match, record)));
    } else {
        out.push_back(maker_.make(record, CorvallumCandidateKind::styleAttribute, tag + ps,
                                  CorvallumConfidence::renderedOnly, std::nullopt, overlap,
                                  u"Painter: CSS " + ps +
                                      u" rendered this visual surface, but no matching local style rule was found."));
    }
}

} // namespace tarnwick::candidate_rules
