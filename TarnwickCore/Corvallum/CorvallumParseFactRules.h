#pragma once
#include "TarnwickCore/Corvallum/CorvallumCandidateMaker.h"
#include "TarnwickCore/Corvallum/CorvallumSourceLookup.h"

#include <optional>
#include <vector>

// The candidate rules that judge from what the preview knows of the page's parser and scripts:
// which elements the parser made and in which order, and what scripts moved or changed since.
// Only the candidate rules include this.

namespace tarnwick::candidate_rules {

class CorvallumParseFactRules {
public:
    CorvallumParseFactRules(CorvallumSourceLookup& lookup, const CorvallumCandidateMaker& maker)
        : lookup_(lookup), maker_(maker) {}

    // The preview saw which elements the parser made and in which order: the k-th element of a
    // name is the one written by the k-th start tag of that name, wherever scripts have sorted,
    // paged or moved it since. The place is used only where the page and the source agree: as
    // many start tags of the name as the parser made elements, and the element still shows what
    // the source writes wherever no script changed it. Otherwise the page was parsed from
    // another text (an edit not yet saved) or the facts are incomplete.
    const IndexedTag* placedAsParsed(const CorvallumDOMRecord& record);
    // The candidates of a record placed on `t`.
    void placedCandidates(const CorvallumDOMRecord& record, const IndexedTag& t,
                          std::vector<CorvallumCandidate>& out) const;

    // The page holds more of the parser's elements of the record's name than the source writes
    // start tags of it (markup written while the page loaded, or a page parsed from other text):
    // how many the source writes. Then a written element that is the only match of the record
    // may still be another one's twin.
    std::optional<size_t> outnumberedBy(const CorvallumDOMRecord& record);
    // The editable candidates among [first, last), made for `record` by rules that lean on a match
    // being the only one in the source, kept at container confidence with the reason why.
    static void withoutUniqueness(const CorvallumDOMRecord& record, size_t written,
                                  std::vector<CorvallumCandidate>::iterator first,
                                  std::vector<CorvallumCandidate>::iterator last);

    // A script made the element, and it is one the rules would otherwise place on a written one.
    static bool madeByScript(const CorvallumDOMRecord& record);
    // An element a script made that the rules would place on the written element `t`: a copy of it.
    CorvallumCandidate copyCandidate(const CorvallumDOMRecord& record, const IndexedTag& t) const;

    // The record without what a script of the page changed: that is never the evidence for a
    // match. Text a script changed anywhere inside the element leaves it without text to compare.
    // Nothing when no script changed it.
    static std::optional<CorvallumDOMRecord> withoutScriptChanges(const CorvallumDOMRecord& record);

private:
    CorvallumSourceLookup& lookup_;
    const CorvallumCandidateMaker& maker_;
};

} // namespace tarnwick::candidate_rules
