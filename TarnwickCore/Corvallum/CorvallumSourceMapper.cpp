#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"

#include "TarnwickCore/Corvallum/CorvallumCandidateRules.h"
#include "TarnwickCore/Text/TextUtilities.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace tarnwick {

std::u16string CorvallumSourceMapper::normalize(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (char16_t c : text) {
        // The White_Space set is what `\s` matches and what trimming removes; all of it is BMP.
        if (TextUtilities::isWhitespaceOrNewline(c)) {
            pendingSpace = !out.empty();
        } else {
            if (pendingSpace) out.push_back(u' ');
            pendingSpace = false;
            out.push_back(c);
        }
    }
    return out;
}

namespace {

using Entries = CorvallumEntries;
using Placement = CorvallumPlacement;
using CorvallumRules::attribute;

// Finds written elements through indexes built once per page and remembered answers.
class IndexedLookup final : public CorvallumSourceLookup {
public:
    explicit IndexedLookup(std::u16string_view html) : CorvallumSourceLookup(html) { buildContainment(); }

private:

    // --- Narrowing ----------------------------------------------------------------------------
    // A fence over a whole page brings one record per element, and most of them narrow the
    // same long lists the same way (every `li` of every list, every `h2`). So a list that
    // many entries share is filtered through indexes built once for it, and each filter's
    // outcome on it is remembered; short lists are filtered directly. The outcome is exactly
    // that of filtering entry by entry.

    static constexpr size_t sharedListSize = 24;

    // What a long list is looked up by: its entries per id value, per class and per sibling
    // index, each in index order.
    struct ListIndex {
        std::unordered_map<std::u16string, Entries> byID;
        std::unordered_map<std::u16string, Entries> byClass;
        std::unordered_map<int, Entries> bySibling;
    };

    struct MemoKey {
        const Entries* list;
        int step;
        std::u16string parameter;
        friend bool operator==(const MemoKey&, const MemoKey&) = default;
    };
    struct MemoKeyHash {
        size_t operator()(const MemoKey& k) const noexcept {
            return std::hash<const void*>()(k.list) ^ (std::hash<std::u16string>()(k.parameter) * 31 + k.step);
        }
    };

    const Entries* store(Entries entries) {
        lists_.push_back(std::move(entries));
        return &lists_.back();
    }

    const ListIndex& indexOf(const Entries* list) {
        auto [it, inserted] = listIndexes_.try_emplace(list);
        if (inserted) {
            ListIndex& index = it->second;
            for (const IndexedTag* e : *list) {
                if (const IndexedAttribute* id = attribute(*e, u"id")) index.byID[id->value].push_back(e);
                for (size_t i = 0; i < e->classes.size(); ++i) {
                    const auto& c = e->classes[i];
                    if (std::find(e->classes.begin(), e->classes.begin() + i, c) == e->classes.begin() + i)
                        index.byClass[c].push_back(e);
                }
                index.bySibling[e->siblingIndex].push_back(e);
            }
        }
        return it->second;
    }

    // The list itself when every entry passed (so remembered outcomes on it stay shared),
    // else the passing entries; `list` again when none passed.
    const Entries* kept(const Entries* list, Entries passing) {
        if (passing.empty() || passing.size() == list->size()) return list;
        return store(std::move(passing));
    }

    // The same for a posting of an index, which lives as long as the mapping: kept as it is.
    static const Entries* keptPosting(const Entries* list, const Entries& posting) {
        if (posting.empty() || posting.size() == list->size()) return list;
        return &posting;
    }

    template <typename Passes>
    const Entries* filter(const Entries* list, int step, const std::u16string& parameter, Passes&& passes) {
        auto compute = [&] {
            Entries passing;
            for (const IndexedTag* e : *list)
                if (passes(*e)) passing.push_back(e);
            return kept(list, std::move(passing));
        };
        if (list->size() < sharedListSize) return compute();
        MemoKey key{list, step, parameter};
        auto it = memo_.find(key);
        if (it != memo_.end()) return it->second;
        const Entries* result = compute();
        memo_.emplace(std::move(key), result);
        return result;
    }

    template <typename Score>
    const Entries* filterBest(const Entries* list, int step, const std::u16string& parameter, Score&& score) {
        auto compute = [&] {
            std::vector<size_t> scores;
            scores.reserve(list->size());
            size_t best = 0;
            for (const IndexedTag* e : *list) {
                scores.push_back(score(*e));
                best = std::max(best, scores.back());
            }
            if (best < 1) return list;
            Entries passing;
            for (size_t i = 0; i < list->size(); ++i)
                if (scores[i] == best) passing.push_back((*list)[i]);
            return kept(list, std::move(passing));
        };
        if (list->size() < sharedListSize) return compute();
        MemoKey key{list, step, parameter};
        auto it = memo_.find(key);
        if (it != memo_.end()) return it->second;
        const Entries* result = compute();
        memo_.emplace(std::move(key), result);
        return result;
    }

    static void appendKeyPart(std::u16string& key, std::u16string_view part) {
        key.push_back(static_cast<char16_t>(part.size() >> 16));
        key.push_back(static_cast<char16_t>(part.size() & 0xFFFF));
        key += part;
    }

    // Entries with the most of `wanted` (distinct names) among their classes, when that is at
    // least one. Only entries holding one of the names can score, so a long list is read
    // through its class index; an entry's score is counted from the shorter postings, and the
    // longest posting only adds its own name, checked on the entry.
    const Entries* filterByClasses(const Entries* list, const std::vector<std::u16string>& wanted) {
        auto score = [&](const IndexedTag& e) {
            size_t shared = 0;
            for (const auto& c : wanted)
                if (std::find(e.classes.begin(), e.classes.end(), c) != e.classes.end()) ++shared;
            return shared;
        };
        if (list->size() < sharedListSize) return filterBest(list, 1, {}, score);
        std::u16string parameter;
        for (const auto& c : wanted) appendKeyPart(parameter, c);
        MemoKey key{list, 1, parameter};
        if (auto it = memo_.find(key); it != memo_.end()) return it->second;

        const ListIndex& index = indexOf(list);
        std::vector<std::pair<const std::u16string*, const Entries*>> postings;
        for (const auto& c : wanted)
            if (auto it = index.byClass.find(c); it != index.byClass.end()) postings.emplace_back(&c, &it->second);
        const Entries* result = list;
        if (postings.size() == 1) {
            result = keptPosting(list, *postings.front().second);
        } else if (postings.size() > 1) {
            std::stable_sort(postings.begin(), postings.end(),
                             [](const auto& a, const auto& b) { return a.second->size() < b.second->size(); });
            const std::u16string& longest = *postings.back().first;
            std::unordered_map<const IndexedTag*, size_t> scores;
            for (size_t i = 0; i + 1 < postings.size(); ++i)
                for (const IndexedTag* e : *postings[i].second) ++scores[e];
            size_t best = 1;
            for (auto& [e, n] : scores) {
                if (std::find(e->classes.begin(), e->classes.end(), longest) != e->classes.end()) ++n;
                best = std::max(best, n);
            }
            Entries passing;
            if (best >= 2) {
                for (const auto& [e, n] : scores)
                    if (n == best) passing.push_back(e);
            } else {
                // Every holder of any name scores one.
                for (const auto& [name, posting] : postings) passing.insert(passing.end(), posting->begin(), posting->end());
            }
            // Entries point into the index, so their addresses are index order.
            std::sort(passing.begin(), passing.end());
            passing.erase(std::unique(passing.begin(), passing.end()), passing.end());
            result = kept(list, std::move(passing));
        }
        memo_.emplace(std::move(key), result);
        return result;
    }

    // Each filter runs only while two or more entries remain, and only replaces the list
    // when at least one entry passes it.
    const Entries& narrow(const CorvallumDOMRecord& record, bool bySiblingIndex) override {
        const Entries* entries = &entriesNamed(record.tagName);

        if (entries->size() >= 2 && record.elementID && !record.elementID->empty()) {
            const std::u16string& wanted = *record.elementID;
            if (entries->size() < sharedListSize) {
                entries = filter(entries, 0, {}, [&](const IndexedTag& e) {
                    const IndexedAttribute* id = attribute(e, u"id");
                    return id && id->value == wanted;
                });
            } else {
                const ListIndex& index = indexOf(entries);
                if (auto it = index.byID.find(wanted); it != index.byID.end()) entries = keptPosting(entries, it->second);
            }
        }
        if (entries->size() >= 2 && !record.classList.empty()) {
            // Distinct names of the record's list that the entry also has.
            std::vector<std::u16string> wanted;
            for (const auto& c : record.classList)
                if (std::find(wanted.begin(), wanted.end(), c) == wanted.end()) wanted.push_back(c);
            entries = filterByClasses(entries, wanted);
        }
        placeNarrowed_ = false;
        if (entries->size() >= 2 && record.siblingIndex && bySiblingIndex) {
            const Entries* before = entries;
            int wanted = *record.siblingIndex;
            if (entries->size() < sharedListSize) {
                entries = filter(entries, 2, {}, [&](const IndexedTag& e) { return e.siblingIndex == wanted; });
            } else {
                const ListIndex& index = indexOf(entries);
                if (auto it = index.bySibling.find(wanted); it != index.bySibling.end()) entries = keptPosting(entries, it->second);
            }
            placeNarrowed_ = entries != before;
        }
        if (entries->size() >= 2 && !record.ancestorTags.empty()) {
            std::u16string parameter;
            if (entries->size() >= sharedListSize)
                for (const auto& name : record.ancestorTags) appendKeyPart(parameter, name);
            entries = filterBest(entries, 3, parameter, [&](const IndexedTag& e) {
                size_t n = 0;
                auto it = e.ancestorTags.begin();
                while (n < record.ancestorTags.size() && it != e.ancestorTags.end() && *it == record.ancestorTags[n]) {
                    ++n;
                    ++it;
                }
                return n;
            });
        }
        if (entries->size() >= 2 && record.textSnippet) {
            std::u16string snippet = CorvallumSourceMapper::normalize(*record.textSnippet);
            if (!snippet.empty()) {
                // Shown texts are normalised already.
                entries = filterByText(entries, snippet);
            }
        }
        return *entries;
    }

    // Entries whose inner text contains `snippet`. On a long list, only the entries whose
    // text holds the snippet's rarest three-unit piece are searched.
    const Entries* filterByText(const Entries* list, const std::u16string& snippet) {
        auto contains = [&](const IndexedTag& e) {
            const std::u16string* shown = shownText(e);
            return shown && shown->find(snippet) != std::u16string::npos;
        };
        if (list->size() < sharedListSize || snippet.size() < gramSize) return filter(list, 4, snippet, contains);
        MemoKey key{list, 4, snippet};
        if (auto it = memo_.find(key); it != memo_.end()) return it->second;
        const GramIndex* grams = gramIndexOf(list);
        const Entries* result;
        if (!grams) {
            Entries passing;
            for (const IndexedTag* e : *list)
                if (contains(*e)) passing.push_back(e);
            result = kept(list, std::move(passing));
        } else {
            static const Entries none;
            const Entries* rarest = nullptr;
            for (size_t i = 0; i + gramSize <= snippet.size(); ++i) {
                auto it = grams->find(gram(snippet, i));
                const Entries* posting = it == grams->end() ? &none : &it->second;
                if (!rarest || posting->size() < rarest->size()) rarest = posting;
                if (rarest->empty()) break;
            }
            Entries passing;
            for (const IndexedTag* e : *rarest)
                if (contains(*e)) passing.push_back(e);
            result = kept(list, std::move(passing));
        }
        memo_.emplace(std::move(key), result);
        return result;
    }

    static constexpr size_t gramSize = 3;
    // Indexing every entry's text costs its length; lists whose texts add up to more than this
    // (deeply nested pages, where each level holds all below it) are searched plainly.
    static constexpr size_t gramIndexLimit = 4'000'000;
    using GramIndex = std::unordered_map<std::uint64_t, Entries>;

    static std::uint64_t gram(std::u16string_view text, size_t at) {
        return std::uint64_t(text[at]) << 32 | std::uint64_t(text[at + 1]) << 16 | std::uint64_t(text[at + 2]);
    }

    const GramIndex* gramIndexOf(const Entries* list) {
        auto [it, inserted] = gramIndexes_.try_emplace(list);
        if (inserted) {
            size_t total = 0;
            for (const IndexedTag* e : *list)
                if (const std::u16string* shown = shownText(*e)) total += shown->size();
            if (total <= gramIndexLimit) {
                GramIndex index;
                for (const IndexedTag* e : *list) {
                    const std::u16string* shown = shownText(*e);
                    if (!shown || shown->size() < gramSize) continue;
                    const std::u16string& text = *shown;
                    for (size_t i = 0; i + gramSize <= text.size(); ++i) {
                        Entries& posting = index[gram(text, i)];
                        if (posting.empty() || posting.back() != e) posting.push_back(e);
                    }
                }
                it->second = std::move(index);
            }
        }
        return it->second ? &*it->second : nullptr;
    }

    // The entries of `list` with the signature's id, or with its rarest class: the only ones a
    // signature with an id or classes can describe.
    const Entries& narrowedBySignature(const Entries& list, const CorvallumSignature& signature) {
        static const Entries none;
        const ListIndex& index = indexOf(&list);
        const Entries* tried = &list;
        if (signature.id) {
            auto found = index.byID.find(*signature.id);
            tried = found == index.byID.end() ? &none : &found->second;
        }
        for (const auto& c : signature.classes) {
            auto found = index.byClass.find(c);
            const Entries* posting = found == index.byClass.end() ? &none : &found->second;
            if (posting->size() < tried->size()) tried = posting;
        }
        return *tried;
    }

    // The first entry in index order that a signature describes, remembered per signature:
    // the entries of the tag with its id, or with its rarest class, are the only ones to try.
    const IndexedTag* signatureEntry(const std::u16string& text) {
        auto [it, inserted] = signatureEntries_.try_emplace(text, nullptr);
        if (!inserted) return it->second;
        CorvallumSignature signature = CorvallumSignature::parse(text);
        const Entries* tried = &entriesNamed(signature.tagName);
        if (!tried->empty() && (signature.id || !signature.classes.empty())) {
            tried = &narrowedBySignature(*tried, signature);
        }
        for (const IndexedTag* e : *tried) {
            if (signature.describes(*e)) {
                it->second = e;
                break;
            }
        }
        return it->second;
    }

    const IndexedTag* nearestSourceBackedAncestor(const CorvallumDOMRecord& record) override {
        for (const auto& text : record.ancestorSignatures)
            if (const IndexedTag* e = signatureEntry(text)) return e;
        return nullptr;
    }

    // The scanner's elements nest or lie apart and each starts at its own "<", so the
    // elements enclosing a range are one chain of parents. Checked once per page: should a
    // page ever break either rule, the common ancestor is found by reading every entry.
    void buildContainment() {
        // Sorted by ranges copied side by side, not read from the entries at each comparison.
        struct Place {
            TextRange range;
            size_t position;
        };
        std::vector<Place> order(entries().size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = {entries()[i].fullRange, i};
        std::sort(order.begin(), order.end(), [](const Place& a, const Place& b) {
            const TextRange &ra = a.range, &rb = b.range;
            return ra.location != rb.location ? ra.location < rb.location : ra.length > rb.length;
        });
        parent_.assign(entries().size(), nullptr);
        nested_ = true;
        std::vector<const IndexedTag*> open;
        const IndexedTag* previous = nullptr;
        for (const auto& [range, i] : order) {
            const IndexedTag& e = entries()[i];
            if (previous && previous->fullRange.location == e.fullRange.location) nested_ = false;
            previous = &e;
            while (!open.empty() && open.back()->fullRange.end() <= e.fullRange.location) open.pop_back();
            if (!open.empty()) {
                if (open.back()->fullRange.end() < e.fullRange.end()) nested_ = false;
                parent_[i] = open.back();
            }
            open.push_back(&e);
        }
    }

    const IndexedTag* parentOf(const IndexedTag* e) const { return parent_[static_cast<size_t>(e - entries().data())]; }


    // The source elements that one of the record's ancestor signatures describes, when it tells:
    // one with an id or classes, or a bare tag written once in the page (not one the browser adds
    // by itself). Remembered per signature: nullptr when it does not tell or finds nothing.
    const Placement* signaturePlacement(const std::u16string& text) {
        auto [it, inserted] = placements_.try_emplace(text);
        if (!inserted) return it->second ? &*it->second : nullptr;
        CorvallumSignature signature = CorvallumSignature::parse(text);
        const Entries* tried = &entriesNamed(signature.tagName);
        if (!signature.id && signature.classes.empty()) {
            if (CorvallumRules::isImpliedByBrowser(signature.tagName)) return nullptr;
            if (tried->size() != 1) return nullptr;
        } else if (tried->size() >= sharedListSize) {
            tried = &narrowedBySignature(*tried, signature);
        }
        Placement placement{signature.tagName, {}};
        for (const IndexedTag* e : *tried) {
            if (signature.describes(*e)) placement.containers.push_back(e);
        }
        if (!placement.containers.empty()) it->second = std::move(placement);
        return it->second ? &*it->second : nullptr;
    }

    // The innermost telling signature of the record's ancestors none of whose written elements
    // holds `e`; nullptr when each of them holds it.
    const Placement* misplacement(const std::vector<std::u16string>& signatures, const IndexedTag& e) override {
        for (const auto& text : signatures)
            if (const Placement* p = signaturePlacement(text); p && !inside(e, p->containers)) return p;
        return nullptr;
    }

    bool inside(const IndexedTag& e, const Entries& containers) const {
        if (nested_) {
            // Every entry enclosing another is on its chain of parents; entries point into the
            // index, so index order is address order.
            for (const IndexedTag* p = parentOf(&e); p; p = parentOf(p))
                if (std::binary_search(containers.begin(), containers.end(), p)) return true;
            return false;
        }
        return CorvallumRules::liesInside(e, containers);
    }

    // The entries of `list` that write one of `names` with the record's rendered value, in index
    // order. A long list is looked up through its entries per attribute and normalised value,
    // built once, so a page whose every link a script rewrote is not read once per link.
    Entries writersOfRenderedValues(const CorvallumDOMRecord& record, const Entries& list,
                                    const std::vector<const std::u16string*>& names) override {
        Entries found;
        for (const std::u16string* name : names) {
            const std::u16string& rendered = record.attributes.at(*name);
            auto writes = [&](const IndexedTag* e) {
                const IndexedAttribute* a = attribute(*e, *name);
                return a && CorvallumRules::valuesMatch(a->value, rendered);
            };
            if (list.size() < sharedListSize || rendered.size() >= 255) {
                std::copy_if(list.begin(), list.end(), std::back_inserter(found), writes);
                continue;
            }
            auto [it, inserted] = valueIndexes_[&list].try_emplace(*name);
            if (inserted) {
                for (const IndexedTag* e : list)
                    if (const IndexedAttribute* a = attribute(*e, *name))
                        it->second[CorvallumRules::shownValue(a->value)].push_back(e);
            }
            if (auto posting = it->second.find(CorvallumSourceMapper::normalize(rendered)); posting != it->second.end())
                found.insert(found.end(), posting->second.begin(), posting->second.end());
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }

    const IndexedTag* commonAncestor(const Entries& matches) override {
        if (auto it = commonAncestors_.find(&matches); it != commonAncestors_.end()) return it->second;
        const IndexedTag* best = commonAncestorOf(matches);
        if (matches.size() >= sharedListSize) commonAncestors_.emplace(&matches, best);
        return best;
    }

    // Not remembered: for lists that do not live as long as the mapping.
    const IndexedTag* commonAncestorOf(const Entries& matches) override {
        size_t start = SIZE_MAX, end = 0;
        const IndexedTag* first = nullptr;
        for (const IndexedTag* m : matches) {
            if (m->fullRange.location < start) first = m;
            start = std::min(start, m->fullRange.location);
            end = std::max(end, m->fullRange.end());
        }
        const IndexedTag* best = nullptr;
        if (nested_) {
            // Enclosing `first` and ending at or after `end`; the matches all start at or after
            // `first`, so none of them is among its parents.
            for (const IndexedTag* p = parentOf(first); p; p = parentOf(p)) {
                if (p->fullRange.end() >= end) {
                    best = p;
                    break;
                }
            }
        } else {
            std::unordered_set<TextRange, TextRangeHash> matchRanges;
            for (const IndexedTag* m : matches) matchRanges.insert(m->fullRange);
            for (const auto& e : entries()) {
                if (e.fullRange.location > start || e.fullRange.end() < end) continue;
                if (matchRanges.contains(e.fullRange)) continue;
                if (!best || e.fullRange.length < best->fullRange.length) best = &e;
            }
        }
        return best;
    }

    std::deque<Entries> lists_; // lists that narrowing made; addresses stay
    std::unordered_map<const Entries*, ListIndex> listIndexes_;
    std::unordered_map<MemoKey, const Entries*, MemoKeyHash> memo_;
    std::unordered_map<const Entries*, std::optional<GramIndex>> gramIndexes_;
    std::unordered_map<std::u16string, const IndexedTag*> signatureEntries_;
    std::unordered_map<const Entries*, const IndexedTag*> commonAncestors_;
    std::unordered_map<std::u16string, std::optional<Placement>> placements_;
    // Per long list and attribute name: its entries by normalised value of that attribute.
    std::unordered_map<const Entries*, std::unordered_map<std::u16string, std::unordered_map<std::u16string, Entries>>>
        valueIndexes_;
    std::vector<const IndexedTag*> parent_; // smallest enclosing entry, by position in entries()
    bool nested_ = true;
};

} // namespace

CorvallumResult CorvallumSourceMapper::map(const std::vector<CorvallumDOMRecord>& records, std::u16string_view htmlSource,
                                           const std::u16string& pageRelativePath,
                                           const CorvallumSelection& selection) const {
    IndexedLookup lookup(htmlSource);
    return mapCorvallumCandidates(lookup, records, htmlSource, pageRelativePath, selection);
}

CorvallumResult CorvallumSourceMapper::map(std::vector<CorvallumDOMRecord>&& records, std::u16string_view htmlSource,
                                           const std::u16string& pageRelativePath,
                                           const CorvallumSelection& selection) const {
    IndexedLookup lookup(htmlSource);
    return mapCorvallumCandidates(lookup, std::make_shared<const std::vector<CorvallumDOMRecord>>(std::move(records)),
                                  htmlSource, pageRelativePath, selection);
}

} // namespace tarnwick
