#pragma once
#include "TarnwickCore/Corvallum/CorvallumCandidateMaker.h"
#include "TarnwickCore/Corvallum/CorvallumSourceLookup.h"
#include "TarnwickCore/Text/Regex.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The candidate rules for what CSS paints of an element: a pseudo-element's surface, found in the
// page's style rules, and the attribute its generated text reads. Only the candidate rules
// include this.

namespace tarnwick::candidate_rules {

class CorvallumPseudoElementRules {
public:
    CorvallumPseudoElementRules(CorvallumSourceLookup& lookup, const CorvallumCandidateMaker& maker,
                                std::u16string_view html)
        : lookup_(lookup), maker_(maker), html_(html) {}

    // The candidates of a record of the pseudo-element `ps` (as "::before").
    void candidates(const CorvallumDOMRecord& record, const std::u16string& ps, double overlap,
                    std::vector<CorvallumCandidate>& out);

private:
    std::optional<TextRange> findIgnoringCase(const std::u16string& selector, const std::u16string& ps);
    std::optional<TextRange> cssRuleRange(TextRange selectorRange, TextRange styleRange) const;

    CorvallumSourceLookup& lookup_;
    const CorvallumCandidateMaker& maker_;
    std::u16string_view html_;
    std::optional<std::u16string> foldedText_;
    std::unordered_map<std::u16string, std::vector<size_t>> suffixOccurrences_;
    std::optional<std::optional<Regex>> attrRegex_; // compiled on first use; inner nullopt if it failed
};

} // namespace tarnwick::candidate_rules
