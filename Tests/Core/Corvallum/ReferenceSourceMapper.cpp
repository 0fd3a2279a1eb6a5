/*
 * Implements ReferenceSourceMapper::map by running the shared mapCorvallumCandidates over a
 * PlainLookup. The result can therefore differ from the real mapper's only where the lookup
 * answers differ. PlainLookup answers each query by walking entry lists directly. narrow filters
 * the entries named like the record by id, classes, sibling index, ancestry and text, in that
 * order. The ancestor, common-ancestor, misplacement and rendered-value queries scan named lists
 * or every entry. Lists and placements handed out by reference are kept in the lookup's own
 * deques, so they stay valid for the whole mapCorvallumCandidates call.
 */
#include "ReferenceSourceMapper.h"

#include "TarnwickCore/Corvallum/CorvallumCandidateRules.h"
#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace tarnwick {

// The source mapper's lookup as it was before narrowing went through indexes: every filter and
// every search reads every entry of the list for every record. Kept here only as the baseline
// the mapper is compared with; the candidate rules themselves are the mapper's own.
namespace {

using Entries = CorvallumEntries;
using CorvallumRules::attribute;

class PlainLookup final : public CorvallumSourceLookup {
public:
    using CorvallumSourceLookup::CorvallumSourceLookup;

private:
    // Each filter runs only while two or more entries remain, and only replaces the list
    // when at least one entry passes it.
    const Entries& narrow(const CorvallumDOMRecord& record, bool bySiblingIndex) override {
        // Entries holds pointers. Starting from a copy of the named list lets each filter shrink
        // it without touching the lookup's own list.
        Entries entries = entriesNamed(record.tagName);
        auto apply = [&entries](auto&& passes) {
            if (entries.size() < 2) return;
            Entries kept;
            for (const IndexedTag* e : entries)
                if (passes(*e)) kept.push_back(e);
            if (!kept.empty()) entries = std::move(kept);
        };
        // Keeps every entry with the top score, ties included. Scores 2, 0, 2 keep the first and
        // third. When no entry scores at least 1, the list stays as it was.
        auto applyBest = [&entries](auto&& score) {
            if (entries.size() < 2) return;
            std::vector<size_t> scores;
            size_t best = 0;
            for (const IndexedTag* e : entries) {
                scores.push_back(score(*e));
                best = std::max(best, scores.back());
            }
            if (best < 1) return;
            Entries kept;
            for (size_t i = 0; i < entries.size(); ++i)
                if (scores[i] == best) kept.push_back(entries[i]);
            entries = std::move(kept);
        };

        // An empty id counts as no id.
        if (record.elementID && !record.elementID->empty()) {
            apply([&](const IndexedTag& e) {
                const IndexedAttribute* id = attribute(e, u"id");
                return id && id->value == *record.elementID;
            });
        }
        if (!record.classList.empty()) {
            // Distinct names of the record's list that the entry also has.
            std::vector<std::u16string> wanted;
            // Duplicates are dropped so a class listed twice on the record counts once: a record
            // with a, a, b against an entry with a scores 1, not 2.
            for (const auto& c : record.classList)
                if (std::find(wanted.begin(), wanted.end(), c) == wanted.end()) wanted.push_back(c);
            applyBest([&](const IndexedTag& e) {
                size_t shared = 0;
                for (const auto& c : wanted)
                    if (std::find(e.classes.begin(), e.classes.end(), c) != e.classes.end()) ++shared;
                return shared;
            });
        }
        // Set on every call, so it tells only whether this record's sibling index removed entries.
        placeNarrowed_ = false;
        if (record.siblingIndex && bySiblingIndex) {
            size_t before = entries.size();
            apply([&](const IndexedTag& e) { return e.siblingIndex == *record.siblingIndex; });
            placeNarrowed_ = entries.size() != before;
        }
        if (!record.ancestorTags.empty()) {
            // Scores the length of the common prefix, innermost first, and stops at the first
            // mismatch. A record with div, body, html against an entry with div, section scores 1.
            applyBest([&](const IndexedTag& e) {
                size_t n = 0;
                auto it = e.ancestorTags.begin();
                while (n < record.ancestorTags.size() && it != e.ancestorTags.end() && *it == record.ancestorTags[n]) {
                    ++n;
                    ++it;
                }
                return n;
            });
        }
        if (record.textSnippet) {
            // A snippet that normalises to nothing, such as white space alone, applies no text
            // filter.
            std::u16string snippet = CorvallumSourceMapper::normalize(*record.textSnippet);
            if (!snippet.empty()) {
                // Shown texts are normalised already.
                apply([&](const IndexedTag& e) {
                    const std::u16string* shown = shownText(e);
                    return shown && shown->find(snippet) != std::u16string::npos;
                });
            }
        }
        return answers_.emplace_back(std::move(entries));
    }

    const IndexedTag* nearestSourceBackedAncestor(const CorvallumDOMRecord& record) override {
        // Tries the record's ancestor signatures in the order given and returns the first entry
        // that any of them describes. Returns null when none describes one.
        for (const auto& text : record.ancestorSignatures) {
            CorvallumSignature signature = CorvallumSignature::parse(text);
            for (const IndexedTag* e : entriesNamed(signature.tagName))
                if (signature.describes(*e)) return e;
        }
        return nullptr;
    }

    const IndexedTag* commonAncestor(const Entries& lasting) override { return commonAncestorOf(lasting); }

    const IndexedTag* commonAncestorOf(const Entries& matches) override {
        // Finds the span from the earliest start to the latest end among the matches. Then picks
        // the shortest entry whose full range covers that span and equals no match's range; ties
        // go to the earlier entry. For matches at [10, 20) and [30, 40), html [0, 100) and div [5,
        // 50) both cover [10, 40), and div wins. With no matches every entry covers the span, so
        // the shortest entry overall comes back.
        size_t start = SIZE_MAX, end = 0;
        std::unordered_set<TextRange, TextRangeHash> matchRanges;
        for (const IndexedTag* m : matches) {
            start = std::min(start, m->fullRange.location);
            end = std::max(end, m->fullRange.end());
            matchRanges.insert(m->fullRange);
        }
        const IndexedTag* best = nullptr;
        for (const auto& e : entries()) {
            if (e.fullRange.location > start || e.fullRange.end() < end) continue;
            if (matchRanges.contains(e.fullRange)) continue;
            if (!best || e.fullRange.length < best->fullRange.length) best = &e;
        }
        return best;
    }

    const CorvallumPlacement* misplacement(const std::vector<std::u16string>& signatures, const IndexedTag& t) override {
        // A signature with only a tag name is used only when the browser does not imply that tag
        // and the page has exactly one such tag. The first signature whose described entries exist
        // but do not contain t is recorded and returned. Otherwise the result is null.
        for (const auto& text : signatures) {
            CorvallumSignature signature = CorvallumSignature::parse(text);
            const Entries& named = entriesNamed(signature.tagName);
            if (!signature.id && signature.classes.empty()) {
                if (CorvallumRules::isImpliedByBrowser(signature.tagName)) continue;
                if (named.size() != 1) continue;
            }
            Entries found;
            for (const IndexedTag* e : named)
                if (signature.describes(*e)) found.push_back(e);
            if (!found.empty() && !CorvallumRules::liesInside(t, found))
                return &placements_.emplace_back(CorvallumPlacement{signature.tagName, std::move(found)});
        }
        return nullptr;
    }

    Entries writersOfRenderedValues(const CorvallumDOMRecord& record, const Entries& list,
                                    const std::vector<const std::u16string*>& names) override {
        Entries found;
        // Keeps each entry that has at least one of the named attributes with a value valuesMatch
        // accepts. record.attributes.at throws std::out_of_range for a missing name, so every name
        // passed must be among the record's attributes.
        for (const IndexedTag* e : list) {
            if (std::any_of(names.begin(), names.end(), [&](const std::u16string* name) {
                    const IndexedAttribute* a = attribute(*e, *name);
                    return a && CorvallumRules::valuesMatch(a->value, record.attributes.at(*name));
                }))
                found.push_back(e);
        }
        return found;
    }

    std::deque<Entries> answers_; // every narrowed list handed out; addresses stay
    // Holds the placements misplacement returns; a deque leaves earlier elements in place, so
    // those addresses stay valid too.
    std::deque<CorvallumPlacement> placements_;
};

} // namespace

CorvallumResult ReferenceSourceMapper::map(const std::vector<CorvallumDOMRecord>& records, std::u16string_view htmlSource,
                                           const std::u16string& pageRelativePath, const CorvallumSelection& selection) {
    // The lookup reads htmlSource and lives only for this call.
    PlainLookup lookup(htmlSource);
    return mapCorvallumCandidates(lookup, records, htmlSource, pageRelativePath, selection);
}

} // namespace tarnwick
