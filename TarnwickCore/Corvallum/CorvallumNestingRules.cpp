#include "TarnwickCore/Corvallum/CorvallumNestingRules.h"

#include "TarnwickCore/Site/HashCombine.h"
#include "TarnwickCore/Text/TextUtilities.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

namespace tarnwick::candidate_rules {

using Entries = CorvallumEntries;

namespace {

// The signature the collector writes for an element among a record's ancestors, lower-cased
// as the record lower-cases those.
std::u16string ownSignature(const CorvallumDOMRecord& record) {
    std::u16string text = record.tagName;
    if (record.elementID && !record.elementID->empty()) text += u"#" + *record.elementID;
    for (const auto& c : record.classList) text += u"." + c;
    return TextUtilities::lowercased(text);
}

// Hashes of a record's ancestor signatures from each one outwards: `chain[j]` stands for
// signatures j to the end, and `chain.back()` for none. A record whose own signature and chain
// hash to `chain[j]` of another is that other's ancestor j, as far as the signatures tell.
std::vector<size_t> chainHashes(const CorvallumDOMRecord& record) {
    const auto& signatures = record.ancestorSignatures;
    std::vector<size_t> chain(signatures.size() + 1, 0x51ED270B);
    for (size_t j = signatures.size(); j-- > 0;) {
        chain[j] = chain[j + 1];
        hashCombineValue(chain[j], signatures[j]);
    }
    return chain;
}

bool liesWithin(const CorvallumRect& inner, const CorvallumRect& outer) {
    // Layout rounds boxes to fractions of a pixel; a child flush with its parent may poke out by one.
    constexpr double slack = 0.5;
    return inner.minX() >= outer.minX() - slack && inner.minY() >= outer.minY() - slack &&
           inner.maxX() <= outer.maxX() + slack && inner.maxY() <= outer.maxY() + slack;
}

bool holds(const IndexedTag& outer, const IndexedTag& inner) {
    return &outer != &inner && outer.fullRange.location <= inner.fullRange.location &&
           inner.fullRange.end() <= outer.fullRange.end();
}

} // namespace

void CorvallumNestingRules::settleDisagreements(const std::vector<CorvallumDOMRecord>& records,
                                                const std::vector<RecordAnswer>& answers,
                                                std::vector<CorvallumCandidate>& candidates,
                                                const std::vector<size_t>& starts) {
    auto takesPart = [&](size_t i) { return answers[i].match && records[i].rect.area() > 0; };

    // Records that may hold others, by their own signature and chain, each group by the top of
    // its box so that a box is looked for among those starting at most one tallest box above it.
    struct Group {
        std::vector<size_t> records;
        double tallest = 0;
    };
    std::unordered_map<size_t, Group> holders;
    std::vector<std::vector<size_t>> chains(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        if (!takesPart(i)) continue;
        chains[i] = chainHashes(records[i]);
        size_t key = chains[i].front();
        hashCombineValue(key, ownSignature(records[i]));
        Group& group = holders[key];
        group.records.push_back(i);
        group.tallest = std::max(group.tallest, records[i].rect.height);
    }
    if (holders.empty()) return;
    for (auto& [key, group] : holders)
        std::stable_sort(group.records.begin(), group.records.end(),
                         [&](size_t a, size_t b) { return records[a].rect.y < records[b].rect.y; });

    // Per tag, its written elements by position, read only where two answers disagree.
    std::unordered_map<std::u16string, Entries> byPosition;
    auto writesTagInside = [&](const IndexedTag& outer, const std::u16string& tag) {
        auto [it, inserted] = byPosition.try_emplace(tag);
        if (inserted) {
            it->second = lookup_.entriesNamed(tag);
            std::stable_sort(it->second.begin(), it->second.end(), [](const IndexedTag* a, const IndexedTag* b) {
                return a->fullRange.location < b->fullRange.location;
            });
        }
        const Entries& list = it->second;
        auto from = std::upper_bound(list.begin(), list.end(), outer.fullRange.location,
                                     [](size_t at, const IndexedTag* e) { return at < e->fullRange.location; });
        for (auto e = from; e != list.end() && (*e)->fullRange.location < outer.fullRange.end(); ++e)
            if (holds(outer, **e)) return true;
        return false;
    };

    // By record; few records have one.
    std::unordered_map<size_t, CorvallumCandidate> fallbacks;
    // The element the parser made from a written one is that one, whatever the boxes say.
    auto fallBack = [&](size_t i, CorvallumCandidate candidate) {
        if (!answers[i].placed) fallbacks.try_emplace(i, std::move(candidate));
    };
    auto commonFallback = [&](size_t i, const IndexedTag& a, const IndexedTag& b, const std::u16string& lead) {
        const CorvallumDOMRecord& record = records[i];
        Entries pair{&a, &b};
        if (&a == &b) pair.pop_back();
        fallBack(i, maker_.commonAncestorFallback(record, lookup_.commonAncestorOf(pair), lead,
                                                  maker_.overlapFraction(record.rect)));
    };

    for (size_t inner = 0; inner < records.size(); ++inner) {
        if (!takesPart(inner)) continue;
        const CorvallumDOMRecord& in = records[inner];
        const IndexedTag& tIn = *answers[inner].match;
        const auto& chain = chains[inner];
        // Innermost holder first: once one shows that a script made the element, the holders
        // around that one have nothing to answer for it.
        bool made = false;
        for (size_t j = 0; !made && j + 1 < chain.size(); ++j) {
            auto found = holders.find(chain[j]);
            if (found == holders.end()) continue;
            const Group& group = found->second;
            // Boxes starting at or above this one and low enough to reach its bottom.
            auto end = std::upper_bound(group.records.begin(), group.records.end(), in.rect.y + 0.5,
                                        [&](double y, size_t r) { return y < records[r].rect.y; });
            for (auto it = end; it != group.records.begin();) {
                size_t outer = *--it;
                const CorvallumDOMRecord& out = records[outer];
                if (out.rect.y < in.rect.maxY() - group.tallest - 0.5) break;
                if (outer == inner || !liesWithin(in.rect, out.rect)) continue;
                if (out.ancestorSignatures.size() != in.ancestorSignatures.size() - j - 1) continue;
                const IndexedTag& tOut = *answers[outer].match;
                if (holds(tOut, tIn)) continue;
                const std::u16string inTag = u"<" + in.tagName + u">", outTag = u"<" + out.tagName + u">";
                const bool outerVerified = answers[outer].verified, innerVerified = answers[inner].verified;
                const bool writesInner = writesTagInside(tOut, in.tagName);
                if (outerVerified && (!innerVerified || !writesInner)) {
                    // The outer answer stands; the inner element lies in it, made there by a script
                    // when the outer writes no element of its tag.
                    std::u16string lead = u"Single " + inTag + u" match lies outside the source of the enclosing " + outTag;
                    fallBack(inner,
                             maker_.make(in, CorvallumCandidateKind::container, containerLabel(tOut),
                                         CorvallumConfidence::container, tOut.fullRange,
                                         maker_.overlapFraction(in.rect),
                                         writesInner ? lead + u"; falling back to that <" + tOut.tagName + u">."
                                                     : lead + u", which writes no " + inTag +
                                                           CorvallumCandidateMaker::suffix(tOut)));
                    if (!writesInner) {
                        made = true;
                        break;
                    }
                    continue;
                }
                commonFallback(outer, tOut, tIn,
                               u"Single " + outTag + u" match does not hold the source of the " + inTag +
                                   u" inside its box; ");
                // The inner answer stands only where it is verified and the outer writes elements of
                // its tag; otherwise the two cannot be told apart from a script's work.
                if (outerVerified || !innerVerified || !writesInner)
                    commonFallback(inner, tOut, tIn,
                                   u"Single " + inTag + u" match lies outside the source of the enclosing " + outTag +
                                       u"; ");
            }
        }
    }

    if (fallbacks.empty()) return;
    std::vector<CorvallumCandidate> settled;
    settled.reserve(candidates.size());
    for (size_t i = 0; i < records.size(); ++i) {
        auto first = candidates.begin() + static_cast<std::ptrdiff_t>(starts[i]);
        auto last = candidates.begin() + static_cast<std::ptrdiff_t>(starts[i + 1]);
        auto fallback = fallbacks.find(i);
        if (fallback == fallbacks.end()) {
            settled.insert(settled.end(), std::make_move_iterator(first), std::make_move_iterator(last));
        } else if (answers[i].textAgrees) {
            settled.push_back(std::move(fallback->second));
        } else {
            // With differing text the record already has its fallback; it loses only what was editable.
            std::copy_if(std::make_move_iterator(first), std::make_move_iterator(last), std::back_inserter(settled),
                         [](const CorvallumCandidate& c) { return !isEditable(c); });
        }
    }
    candidates = std::move(settled);
}

} // namespace tarnwick::candidate_rules
