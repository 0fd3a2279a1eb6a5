/*
 * Spells each candidate kind as its case name and reads a name back into its kind; the lookup
 * tries every kind in turn through the spelling function, so both always agree.
 */
#include "TarnwickCore/Corvallum/CorvallumCandidateKind.h"

namespace tarnwick {

std::u16string_view rawValue(CorvallumCandidateKind kind) {
    switch (kind) {
    case CorvallumCandidateKind::text: return u"text";
    case CorvallumCandidateKind::link: return u"link";
    case CorvallumCandidateKind::image: return u"image";
    case CorvallumCandidateKind::button: return u"button";
    case CorvallumCandidateKind::formLabel: return u"formLabel";
    case CorvallumCandidateKind::heading: return u"heading";
    case CorvallumCandidateKind::section: return u"section";
    case CorvallumCandidateKind::listItem: return u"listItem";
    case CorvallumCandidateKind::navItem: return u"navItem";
    case CorvallumCandidateKind::container: return u"container";
    case CorvallumCandidateKind::styleAttribute: return u"styleAttribute";
    case CorvallumCandidateKind::classAttribute: return u"classAttribute";
    case CorvallumCandidateKind::unknown: return u"unknown";
    }
    // Reached only by a value outside the declared cases.
    return u"";
}

// Exact, case-sensitive comparison: u"Link" finds nothing and gives nullopt, while u"link" gives
// the link kind.
std::optional<CorvallumCandidateKind> corvallumCandidateKind(std::u16string_view raw) {
    for (auto k : allCorvallumCandidateKinds) {
        if (rawValue(k) == raw) return k;
    }
    return std::nullopt;
}

} // namespace tarnwick
