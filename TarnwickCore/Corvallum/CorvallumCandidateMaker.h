#pragma once
#include "TarnwickCore/Corvallum/CorvallumCandidate.h"
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Corvallum/CorvallumRect.h"
#include "TarnwickCore/Corvallum/IndexedTag.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the parts of the candidate rules share: how a candidate is made, labelled and explained
// for one page and fence. Only the candidate rules include this.

namespace tarnwick::candidate_rules {

bool isStructuralContainer(std::u16string_view name);
std::u16string quoted(std::u16string_view text);
std::u16string count(size_t n);
CorvallumCandidateKind kindFor(const CorvallumDOMRecord& record, const std::u16string* attributeName);
std::u16string containerLabel(const IndexedTag& entry);
std::u16string reasonWithCaveats(std::u16string reason, const CorvallumDOMRecord& record);
// The attributes worth offering for the record's element, in name order.
std::vector<std::u16string> relevantAttributes(const CorvallumDOMRecord& record);

bool isEditable(const CorvallumCandidate& c);

// What a record's editable candidates rest on, so that records can be checked against one another.
struct RecordAnswer {
    const IndexedTag* match = nullptr; // the single written element the editable candidates point into
    bool verified = false;             // the record's own text, or its id, was found on that element
    bool textAgrees = true;
    bool placed = false;               // the element the parser made from `match`: never in doubt
};

// Makes the candidates of one page and fence.
class CorvallumCandidateMaker {
public:
    // `records` are the fence's records, which the candidates made for them share.
    CorvallumCandidateMaker(const std::u16string& path, CorvallumRect fence,
                            std::shared_ptr<const std::vector<CorvallumDOMRecord>> records)
        : path_(path), fence_(fence), records_(std::move(records)) {}

    // While a record is judged without what scripts changed: that copy, and the record itself,
    // which the candidates carry and are labelled by.
    void judgeWithout(const CorvallumDOMRecord* evidence, const CorvallumDOMRecord& shown) {
        evidence_ = evidence;
        shown_ = &shown;
    }
    void endJudging() { evidence_ = nullptr; }

    // The label of the record the candidates are for, when the rules judge it without what
    // scripts changed.
    std::u16string label(const CorvallumDOMRecord& record) const;

    static std::u16string suffix(const IndexedTag& anc) {
        return u"; treating it as runtime-generated content inside nearest source-backed container <" + anc.tagName +
               u">.";
    }

    double overlapFraction(const CorvallumRect& rect) const;

    CorvallumCandidate make(const CorvallumDOMRecord& record, CorvallumCandidateKind kind, std::u16string label,
                            CorvallumConfidence confidence, std::optional<TextRange> range, double overlap,
                            std::u16string reason) const;

    // The common ancestor of what a record could not be told apart from, or, without one, a
    // rendered-only candidate; `lead` says why.
    CorvallumCandidate commonAncestorFallback(const CorvallumDOMRecord& record, const IndexedTag* anc,
                                              const std::u16string& lead, double overlap) const;

private:
    const std::u16string& path_;
    CorvallumRect fence_;
    const CorvallumDOMRecord* evidence_ = nullptr;
    const CorvallumDOMRecord* shown_ = nullptr;
    std::shared_ptr<const std::vector<CorvallumDOMRecord>> records_;

    // The record for candidates: a share of the fence's record, or a copy of any other.
    CorvallumSharedRecord shared(const CorvallumDOMRecord& record) const;
};

} // namespace tarnwick::candidate_rules
