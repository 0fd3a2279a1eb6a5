#pragma once
#include "TarnwickCore/Corvallum/CorvallumCandidateMaker.h"
#include "TarnwickCore/Corvallum/CorvallumSourceLookup.h"

#include <vector>

// The candidate rules that check a fence's records against one another. Only the candidate
// rules include this.

namespace tarnwick::candidate_rules {

// A record whose box lies inside another's, and whose ancestors are that record's element and
// its ancestors, is of an element inside it; so its written element must lie inside the
// other's. Each record was matched on its own, and a script that re-sorted rows or made
// elements carrying written classes breaks that: a row matched by its position holds the
// cells of another row, a made span lands on a written one elsewhere. Where two editable
// answers disagree so, the one the fence does not bear out falls back like a contradicted
// match. An answer counts as verified when the record's own text or id was found on its
// element. A verified outer answer stands against an unverified inner one, and against any
// inner one when it writes no element of the inner's tag (a script made that element); a
// verified inner answer stands against an unverified outer one that writes elements of its
// tag (rows a script re-sorted). Otherwise neither can be told from a script's work, and both
// fall back.
class CorvallumNestingRules {
public:
    CorvallumNestingRules(CorvallumSourceLookup& lookup, const CorvallumCandidateMaker& maker)
        : lookup_(lookup), maker_(maker) {}

    // `candidates` holds every record's candidates in record order: those of record i from
    // `starts[i]` to `starts[i + 1]`.
    void settleDisagreements(const std::vector<CorvallumDOMRecord>& records, const std::vector<RecordAnswer>& answers,
                             std::vector<CorvallumCandidate>& candidates, const std::vector<size_t>& starts);

private:
    CorvallumSourceLookup& lookup_;
    const CorvallumCandidateMaker& maker_;
};

} // namespace tarnwick::candidate_rules
