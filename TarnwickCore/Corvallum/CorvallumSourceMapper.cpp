#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"

#include "TarnwickCore/Corvallum/HTMLTagIndexer.h"
#include "TarnwickCore/Text/Regex.h"
#include "TarnwickCore/Text/TextUtilities.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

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

using Entries = std::vector<const IndexedTag*>;

bool isStructuralContainer(std::u16string_view name) {
    static constexpr std::u16string_view names[] = {u"html", u"body",   u"section", u"article", u"aside", u"header",
                                                    u"footer", u"main", u"nav",     u"div",     u"ul",    u"ol"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

const IndexedAttribute* attribute(const IndexedTag& tag, const std::u16string& name) {
    auto it = tag.attributes.find(name);
    return it == tag.attributes.end() ? nullptr : &it->second;
}

std::u16string quoted(std::u16string_view text) { return u"\"" + std::u16string(text) + u"\""; }

CorvallumCandidateKind kindFor(const CorvallumDOMRecord& record, const std::u16string* attributeName) {
    using K = CorvallumCandidateKind;
    const std::u16string& tag = record.tagName;
    if (attributeName) {
        if (*attributeName == u"style") return K::styleAttribute;
        if (*attributeName == u"class") return K::classAttribute;
        if (record.pseudoElement) return K::text;
        if (tag == u"a") return K::link;
        if (tag == u"img") return K::image;
        return K::unknown;
    }
    if (tag == u"a") return K::link;
    if (tag == u"img") return K::image;
    if (tag == u"button") return K::button;
    if (tag == u"label") return K::formLabel;
    if (tag.size() == 2 && tag[0] == u'h' && tag[1] >= u'1' && tag[1] <= u'6') return K::heading;
    if (tag == u"section" || tag == u"article" || tag == u"aside" || tag == u"header" || tag == u"footer" ||
        tag == u"main")
        return K::section;
    if (tag == u"li") return K::listItem;
    if (tag == u"nav") return K::navItem;
    if (tag == u"div") return K::container;
    if (tag == u"p" || tag == u"span" || tag == u"em" || tag == u"strong") return K::text;
    return K::unknown;
}

std::u16string labelFor(const CorvallumDOMRecord& record) {
    if (record.textSnippet && !record.textSnippet->empty()) return *record.textSnippet;
    if (record.elementID && !record.elementID->empty()) return u"<" + record.tagName + u" #" + *record.elementID + u">";
    return u"<" + record.tagName + u">";
}

std::u16string containerLabel(const IndexedTag& entry) {
    auto it = entry.attributes.find(u"id");
    if (it != entry.attributes.end() && !it->second.value.empty())
        return u"<" + entry.tagName + u" #" + it->second.value + u">";
    return u"<" + entry.tagName + u">";
}

std::u16string reasonWithCaveats(std::u16string reason, const CorvallumDOMRecord& record) {
    if (record.transformed) reason += u" Element uses CSS transform; Corvallum geometry is an axis-aligned bounding box.";
    if (record.isVisuallySuppressed())
        reason += u" Visible: this source node is visually suppressed by CSS or ancestor opacity.";
    if (record.isPointerHitTarget) reason += u" Hit target: this element receives pointer events for the fenced surface.";
    if (!record.displayContentsAncestors.empty()) {
        reason += u" Inside display: contents ancestor ";
        for (size_t i = 0; i < record.displayContentsAncestors.size(); ++i) {
            if (i > 0) reason += u" > ";
            reason += record.displayContentsAncestors[i];
        }
        reason += u".";
    }
    return reason;
}

std::vector<std::u16string> relevantAttributes(const CorvallumDOMRecord& record) {
    std::vector<std::u16string> names;
    if (record.tagName.find(u'-') != std::u16string::npos) {
        // A custom element: whatever it renders from; the attributes map is already sorted.
        for (const auto& [name, value] : record.attributes) {
            if (name == u"id" || name == u"class" || name == u"style" || name == u"role") continue;
            if (TextUtilities::hasPrefix(name, u"aria-") || TextUtilities::hasPrefix(name, u"on")) continue;
            names.push_back(name);
        }
        return names;
    }
    std::vector<std::u16string> list;
    if (record.tagName == u"a") {
        list = {u"href", u"style", u"class"};
    } else if (record.tagName == u"img") {
        list = {u"src", u"alt", u"style", u"class"};
    } else {
        list = {u"style", u"class"};
    }
    for (auto& name : list)
        if (record.attributes.contains(name)) names.push_back(std::move(name));
    return names;
}

struct Signature {
    std::u16string tagName;
    std::optional<std::u16string> id;
    std::vector<std::u16string> classes;
};

Signature parseSignature(std::u16string_view signature) {
    Signature s;
    size_t cut = signature.find_first_of(u"#.");
    s.tagName = TextUtilities::lowercased(signature.substr(0, cut));
    while (cut != std::u16string_view::npos) {
        size_t next = signature.find_first_of(u"#.", cut + 1);
        std::u16string piece(signature.substr(cut + 1, next == std::u16string_view::npos ? next : next - cut - 1));
        if (signature[cut] == u'#') {
            s.id = std::move(piece);
        } else {
            s.classes.push_back(std::move(piece));
        }
        cut = next;
    }
    return s;
}

// Simple case folding, code point by code point, keeping each code point's UTF-16 length so
// that offsets in the folded text are offsets in the original.
std::u16string folded(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t start = i;
        UChar32 c;
        U16_NEXT(text.data(), i, text.size(), c);
        UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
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

struct StyleSourceMatch {
    std::u16string selector;
    TextRange range;
    bool isExact = false;
    std::u16string ruleText;
};

class Mapping {
public:
    Mapping(std::u16string_view html, const std::u16string& path, CorvallumRect fence)
        : html_(html), path_(path), fence_(fence), indexed_(HTMLTagIndexer().index(html)) {
        for (const auto& tag : indexed_) byTag_[tag.tagName].push_back(&tag);
        buildContainment();
    }

    void candidates(const CorvallumDOMRecord& record, std::vector<CorvallumCandidate>& out) {
        double overlap = overlapFraction(record.rect);
        if (record.pseudoElement) {
            pseudoElementCandidates(record, *record.pseudoElement, overlap, out);
            return;
        }
        const std::u16string& tag = record.tagName;
        if (record.inShadowDOM) {
            out.push_back(make(record, CorvallumCandidateKind::unknown, u"<" + tag + u">",
                               CorvallumConfidence::generatedOrExternal, std::nullopt, overlap,
                               u"Inside a shadow DOM root; runtime internals are generated by the host element."));
            shadowHostAttributeCandidates(record, overlap, out);
            return;
        }
        if (tag == u"script" || tag == u"style") {
            out.push_back(make(record, CorvallumCandidateKind::unknown, u"<" + tag + u">",
                               CorvallumConfidence::generatedOrExternal, std::nullopt, overlap,
                               u"Element is generated or external (" + tag + u")."));
            return;
        }
        const Entries& matches = narrow(record);
        if (matches.empty()) {
            if (const IndexedTag* anc = nearestSourceBackedAncestor(record)) {
                out.push_back(make(record, CorvallumCandidateKind::container, containerLabel(*anc),
                                   CorvallumConfidence::container, anc->fullRange, overlap,
                                   u"No source tag matched this rendered element" + suffix(*anc)));
            } else {
                out.push_back(make(record, kindFor(record, nullptr), labelFor(record), CorvallumConfidence::renderedOnly,
                                   std::nullopt, overlap,
                                   u"No <" + tag + u"> in source matched this rendered element."));
            }
            return;
        }
        if (matches.size() >= 2) {
            std::u16string n = count(matches.size());
            if (const IndexedTag* anc = commonAncestor(matches)) {
                out.push_back(make(record, CorvallumCandidateKind::container, containerLabel(*anc),
                                   CorvallumConfidence::container, anc->fullRange, overlap,
                                   n + u" <" + tag + u"> elements matched; falling back to common ancestor <" +
                                       anc->tagName + u">."));
            } else {
                out.push_back(make(record, kindFor(record, nullptr), labelFor(record), CorvallumConfidence::renderedOnly,
                                   std::nullopt, overlap,
                                   n + u" <" + tag +
                                       u"> elements matched; cannot disambiguate without a common ancestor."));
            }
            return;
        }
        const IndexedTag& t = *matches.front();
        // A match that the record contradicts stands for nothing: with agreeing text it gives way
        // to its fallback; with differing text, to the fallback that differing text already has.
        bool textAgrees = !record.textSnippet || textSnippetMatches(record, t);
        std::vector<CorvallumCandidate> fallback;
        if (contradicted(record, t, overlap, fallback)) {
            if (textAgrees) {
                out.insert(out.end(), std::make_move_iterator(fallback.begin()), std::make_move_iterator(fallback.end()));
                return;
            }
        } else {
            attributeCandidates(record, t, overlap, out);
        }
        if (textAgrees) {
            if (!record.textSnippet && isStructuralContainer(t.tagName)) {
                out.push_back(make(record, kindFor(record, nullptr), labelFor(record), CorvallumConfidence::container,
                                   t.fullRange, overlap,
                                   reasonWithCaveats(u"Structural <" + tag + u"> container.", record)));
            } else if (!record.textSnippet) {
                out.push_back(make(record, kindFor(record, nullptr), labelFor(record),
                                   CorvallumConfidence::editableSource, t.fullRange, overlap,
                                   reasonWithCaveats(u"Single <" + tag + u"> match.", record)));
            } else {
                out.push_back(make(record, kindFor(record, nullptr), labelFor(record),
                                   CorvallumConfidence::editableSource, t.innerTextRange.value_or(t.fullRange), overlap,
                                   reasonWithCaveats(u"Single <" + tag + u"> match with verified text content.", record)));
            }
            return;
        }
        if (const IndexedTag* anc = nearestSourceBackedAncestor(record)) {
            out.push_back(make(record, CorvallumCandidateKind::container, containerLabel(*anc),
                               CorvallumConfidence::container, anc->fullRange, overlap,
                               u"Rendered text differs from source" + suffix(*anc)));
        } else {
            out.push_back(make(record, kindFor(record, nullptr), labelFor(record), CorvallumConfidence::renderedOnly,
                               std::nullopt, overlap,
                               u"Tag matched in source but rendered text differs; treating as dynamically generated."));
        }
    }

private:
    static std::u16string count(size_t n) {
        std::string digits = std::to_string(n);
        return std::u16string(digits.begin(), digits.end());
    }

    static std::u16string suffix(const IndexedTag& anc) {
        return u"; treating it as runtime-generated content inside nearest source-backed container <" + anc.tagName +
               u">.";
    }

    double overlapFraction(const CorvallumRect& rect) const {
        double area = rect.area();
        if (!(area > 0)) return 0;
        return rect.overlapArea(fence_) / area;
    }

    CorvallumCandidate make(const CorvallumDOMRecord& record, CorvallumCandidateKind kind, std::u16string label,
                            CorvallumConfidence confidence, std::optional<TextRange> range, double overlap,
                            std::u16string reason) const {
        std::optional<CorvallumSourceRange> sourceRange;
        if (range) sourceRange = CorvallumSourceRange{path_, range->location, range->length};
        return CorvallumCandidate(UUID::random(), kind, std::move(label), confidence, record, std::move(sourceRange),
                                  overlap, std::move(reason));
    }

    const Entries& entriesNamed(const std::u16string& name) const {
        static const Entries none;
        auto it = byTag_.find(name);
        return it == byTag_.end() ? none : it->second;
    }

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
    const Entries& narrow(const CorvallumDOMRecord& record) {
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
        if (entries->size() >= 2 && record.siblingIndex) {
            int wanted = *record.siblingIndex;
            if (entries->size() < sharedListSize) {
                entries = filter(entries, 2, {}, [&](const IndexedTag& e) { return e.siblingIndex == wanted; });
            } else {
                const ListIndex& index = indexOf(entries);
                if (auto it = index.bySibling.find(wanted); it != index.bySibling.end()) entries = keptPosting(entries, it->second);
            }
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
                // Inner texts are stored normalised already.
                entries = filterByText(entries, snippet);
            }
        }
        return *entries;
    }

    // Entries whose inner text contains `snippet`. On a long list, only the entries whose
    // text holds the snippet's rarest three-unit piece are searched.
    const Entries* filterByText(const Entries* list, const std::u16string& snippet) {
        auto contains = [&](const IndexedTag& e) { return e.innerText && e.innerText->find(snippet) != std::u16string::npos; };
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
                if (e->innerText) total += e->innerText->size();
            if (total <= gramIndexLimit) {
                GramIndex index;
                for (const IndexedTag* e : *list) {
                    if (!e->innerText || e->innerText->size() < gramSize) continue;
                    const std::u16string& text = *e->innerText;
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

    static bool textSnippetMatches(const CorvallumDOMRecord& record, const IndexedTag& t) {
        if (!record.textSnippet) return true;
        if (!t.innerText) return false;
        std::u16string snippet = CorvallumSourceMapper::normalize(*record.textSnippet);
        if (snippet.empty()) return true;
        return t.innerText->find(snippet) != std::u16string::npos;
    }

    // The entries of `list` with the signature's id, or with its rarest class: the only ones a
    // signature with an id or classes can describe.
    const Entries& narrowedBySignature(const Entries& list, const Signature& signature) {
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
        Signature signature = parseSignature(text);
        const Entries* tried = &entriesNamed(signature.tagName);
        if (!tried->empty() && (signature.id || !signature.classes.empty())) {
            tried = &narrowedBySignature(*tried, signature);
        }
        for (const IndexedTag* e : *tried) {
            if (signature.id) {
                const IndexedAttribute* id = attribute(*e, u"id");
                if (!id || id->value != *signature.id) continue;
            }
            bool hasAll = std::all_of(signature.classes.begin(), signature.classes.end(), [&](const auto& c) {
                return std::find(e->classes.begin(), e->classes.end(), c) != e->classes.end();
            });
            if (hasAll) {
                it->second = e;
                break;
            }
        }
        return it->second;
    }

    const IndexedTag* nearestSourceBackedAncestor(const CorvallumDOMRecord& record) {
        for (const auto& text : record.ancestorSignatures)
            if (const IndexedTag* e = signatureEntry(text)) return e;
        return nullptr;
    }

    // The scanner's elements nest or lie apart and each starts at its own "<", so the
    // elements enclosing a range are one chain of parents. Checked once per page: should a
    // page ever break either rule, the common ancestor is found by reading every entry.
    void buildContainment() {
        std::vector<size_t> order(indexed_.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const TextRange &ra = indexed_[a].fullRange, &rb = indexed_[b].fullRange;
            return ra.location != rb.location ? ra.location < rb.location : ra.length > rb.length;
        });
        parent_.assign(indexed_.size(), nullptr);
        nested_ = true;
        std::vector<const IndexedTag*> open;
        const IndexedTag* previous = nullptr;
        for (size_t i : order) {
            const IndexedTag& e = indexed_[i];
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

    const IndexedTag* parentOf(const IndexedTag* e) const { return parent_[static_cast<size_t>(e - indexed_.data())]; }

    void attributeCandidates(const CorvallumDOMRecord& record, const IndexedTag& t, double overlap,
                             std::vector<CorvallumCandidate>& out) const {
        for (const auto& name : relevantAttributes(record)) {
            const IndexedAttribute* a = attribute(t, name);
            if (!a) continue;
            out.push_back(make(record, kindFor(record, &name), u"@" + name + u"=" + quoted(a->value),
                               CorvallumConfidence::editableAttribute, a->valueRange, overlap,
                               reasonWithCaveats(u"Matched <" + record.tagName + u"> with editable @" + name + u".", record)));
        }
    }

    // --- A single match that the record contradicts -------------------------------------------
    // Scripts change the page after it loads: they remove earlier siblings, add classes, wrap
    // text in new elements. The cascade then settles on one written element that what the
    // record carries disagrees with: it lies outside the element that the record's ancestors
    // name, or it writes an attribute value that the record renders differently while another
    // element of the tag writes the rendered one. Such a match is treated like an ambiguous one.

    // Attributes that scripts set as a page's state changes, on the right element as often as not.
    static bool isStateAttribute(const std::u16string& name) {
        return name == u"class" || name == u"style" || name == u"hidden" || name == u"tabindex" ||
               TextUtilities::hasPrefix(name, u"aria-");
    }

    // Source values are undecoded and the collector cuts long values, so only a plain
    // difference counts.
    static bool valuesAgree(const std::u16string& written, const std::u16string& rendered) {
        if (written == rendered) return true;
        if (written.find(u'&') != std::u16string::npos) return true;
        if (rendered.size() >= 255 && written.starts_with(rendered)) return true;
        return CorvallumSourceMapper::normalize(written) == CorvallumSourceMapper::normalize(rendered);
    }

    // What makes another element a rival: it writes the rendered value itself.
    static bool valuesMatch(const std::u16string& written, const std::u16string& rendered) {
        if (rendered.size() >= 255 && written.starts_with(rendered)) return true;
        return CorvallumSourceMapper::normalize(written) == CorvallumSourceMapper::normalize(rendered);
    }

    static bool hasAttributeConflict(const CorvallumDOMRecord& record, const IndexedTag& e,
                                     std::vector<const std::u16string*>* names = nullptr) {
        bool any = false;
        for (const auto& [name, a] : e.attributes) {
            if (isStateAttribute(name)) continue;
            auto rendered = record.attributes.find(name);
            if (rendered == record.attributes.end() || valuesAgree(a.value, rendered->second)) continue;
            if (!names) return true;
            names->push_back(&name);
            any = true;
        }
        return any;
    }

    struct Placement {
        std::u16string tagName;
        Entries containers; // in index order
    };

    // The source elements that one of the record's ancestor signatures describes, when it tells:
    // one with an id or classes, or a bare tag written once in the page (not one the browser adds
    // by itself). Remembered per signature: nullptr when it does not tell or finds nothing.
    const Placement* signaturePlacement(const std::u16string& text) {
        auto [it, inserted] = placements_.try_emplace(text);
        if (!inserted) return it->second ? &*it->second : nullptr;
        Signature signature = parseSignature(text);
        const Entries* tried = &entriesNamed(signature.tagName);
        if (!signature.id && signature.classes.empty()) {
            static constexpr std::u16string_view implied[] = {u"html", u"head", u"body", u"tbody", u"colgroup"};
            if (std::find(std::begin(implied), std::end(implied), signature.tagName) != std::end(implied)) return nullptr;
            if (tried->size() != 1) return nullptr;
        } else if (tried->size() >= sharedListSize) {
            tried = &narrowedBySignature(*tried, signature);
        }
        Placement placement{signature.tagName, {}};
        for (const IndexedTag* e : *tried) {
            if (signature.id) {
                const IndexedAttribute* id = attribute(*e, u"id");
                if (!id || id->value != *signature.id) continue;
            }
            bool hasAll = std::all_of(signature.classes.begin(), signature.classes.end(), [&](const auto& c) {
                return std::find(e->classes.begin(), e->classes.end(), c) != e->classes.end();
            });
            if (hasAll) placement.containers.push_back(e);
        }
        if (!placement.containers.empty()) it->second = std::move(placement);
        return it->second ? &*it->second : nullptr;
    }

    // The innermost telling signature of the record's ancestors none of whose written elements
    // holds `e`; nullptr when each of them holds it.
    const Placement* misplacement(const CorvallumDOMRecord& record, const IndexedTag& e) {
        for (const auto& text : record.ancestorSignatures)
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
        return std::any_of(containers.begin(), containers.end(), [&](const IndexedTag* c) {
            return c != &e && c->fullRange.location <= e.fullRange.location && c->fullRange.end() >= e.fullRange.end();
        });
    }

    // The entries of `list` that write one of `names` with the record's rendered value, in index
    // order. A long list is looked up through its entries per attribute and normalised value,
    // built once, so a page whose every link a script rewrote is not read once per link.
    Entries writersOfRenderedValues(const CorvallumDOMRecord& record, const Entries& list,
                                    const std::vector<const std::u16string*>& names) {
        Entries found;
        for (const std::u16string* name : names) {
            const std::u16string& rendered = record.attributes.at(*name);
            auto writes = [&](const IndexedTag* e) {
                const IndexedAttribute* a = attribute(*e, *name);
                return a && valuesMatch(a->value, rendered);
            };
            if (list.size() < sharedListSize || rendered.size() >= 255) {
                std::copy_if(list.begin(), list.end(), std::back_inserter(found), writes);
                continue;
            }
            auto [it, inserted] = valueIndexes_[&list].try_emplace(*name);
            if (inserted) {
                for (const IndexedTag* e : list)
                    if (const IndexedAttribute* a = attribute(*e, *name))
                        it->second[CorvallumSourceMapper::normalize(a->value)].push_back(e);
            }
            if (auto posting = it->second.find(CorvallumSourceMapper::normalize(rendered)); posting != it->second.end())
                found.insert(found.end(), posting->second.begin(), posting->second.end());
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }

    bool contradicted(const CorvallumDOMRecord& record, const IndexedTag& t, double overlap,
                      std::vector<CorvallumCandidate>& out) {
        const std::u16string& tag = record.tagName;
        if (const Placement* place = misplacement(record, t)) {
            const Entries& containers = place->containers;
            const IndexedTag* anc = containers.size() == 1 ? containers.front() : commonAncestorOf(containers);
            std::u16string lead = u"Single <" + tag + u"> match lies outside ";
            if (containers.size() == 1) {
                out.push_back(make(record, CorvallumCandidateKind::container, containerLabel(*anc),
                                   CorvallumConfidence::container, anc->fullRange, overlap,
                                   lead + u"the rendered element's source container" + suffix(*anc)));
            } else if (anc) {
                out.push_back(make(record, CorvallumCandidateKind::container, containerLabel(*anc),
                                   CorvallumConfidence::container, anc->fullRange, overlap,
                                   lead + u"every source <" + place->tagName +
                                       u"> the rendered element may sit in; falling back to common ancestor <" +
                                       anc->tagName + u">."));
            } else {
                out.push_back(make(record, kindFor(record, nullptr), labelFor(record), CorvallumConfidence::renderedOnly,
                                   std::nullopt, overlap,
                                   lead + u"every source <" + place->tagName +
                                       u"> the rendered element may sit in; treating as dynamically generated."));
            }
            return true;
        }
        std::vector<const std::u16string*> conflicts;
        if (!hasAttributeConflict(record, t, &conflicts)) return false;
        // Another element of the tag that writes one of the disputed attributes as rendered and
        // agrees with everything else the record carries.
        Entries rivals;
        for (const IndexedTag* e : writersOfRenderedValues(record, entriesNamed(tag), conflicts)) {
            if (e == &t) continue;
            if (!textSnippetMatches(record, *e) || hasAttributeConflict(record, *e)) continue;
            if (misplacement(record, *e)) continue;
            rivals.push_back(e);
        }
        if (rivals.empty()) return false;
        const std::u16string& name = *conflicts.front();
        std::u16string lead = u"Single <" + tag + u"> match writes @" + name + u"=" + quoted(attribute(t, name)->value) +
                              u", but the rendered element has " + quoted(record.attributes.at(name)) + u", written on " +
                              (rivals.size() == 1 ? u"another <" + tag + u">"
                                                  : count(rivals.size()) + u" other <" + tag + u"> elements") +
                              u"; ";
        Entries group = std::move(rivals);
        group.insert(std::lower_bound(group.begin(), group.end(), &t), &t);
        if (const IndexedTag* anc = commonAncestorOf(group)) {
            out.push_back(make(record, CorvallumCandidateKind::container, containerLabel(*anc),
                               CorvallumConfidence::container, anc->fullRange, overlap,
                               lead + u"falling back to common ancestor <" + anc->tagName + u">."));
        } else {
            out.push_back(make(record, kindFor(record, nullptr), labelFor(record), CorvallumConfidence::renderedOnly,
                               std::nullopt, overlap, lead + u"cannot disambiguate without a common ancestor."));
        }
        return true;
    }

    const IndexedTag* commonAncestor(const Entries& matches) {
        if (auto it = commonAncestors_.find(&matches); it != commonAncestors_.end()) return it->second;
        const IndexedTag* best = commonAncestorOf(matches);
        if (matches.size() >= sharedListSize) commonAncestors_.emplace(&matches, best);
        return best;
    }

    // Not remembered: for lists that do not live as long as the mapping.
    const IndexedTag* commonAncestorOf(const Entries& matches) const {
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
            for (const auto& e : indexed_) {
                if (e.fullRange.location > start || e.fullRange.end() < end) continue;
                if (matchRanges.contains(e.fullRange)) continue;
                if (!best || e.fullRange.length < best->fullRange.length) best = &e;
            }
        }
        return best;
    }

    void shadowHostAttributeCandidates(const CorvallumDOMRecord& record, double overlap,
                                       std::vector<CorvallumCandidate>& out) {
        if (!record.shadowHostTagName || record.shadowHostTagName->empty()) return;
        CorvallumDOMRecordFields fields;
        fields.tagName = *record.shadowHostTagName;
        fields.rect = record.rect;
        fields.elementID = record.shadowHostID;
        fields.classList = record.shadowHostClassList;
        fields.attributes = record.shadowHostAttributes;
        fields.isVisible = true;
        CorvallumDOMRecord host(std::move(fields));
        const Entries& matches = narrow(host);
        if (matches.size() != 1) return;
        const IndexedTag& t = *matches.front();
        for (const auto& name : relevantAttributes(host)) {
            const IndexedAttribute* a = attribute(t, name);
            if (!a) continue;
            out.push_back(make(record, kindFor(host, &name), u"@" + name + u"=" + quoted(a->value),
                               CorvallumConfidence::editableAttribute, a->valueRange, overlap,
                               u"Shadow DOM content is generated, but host <" + host.tagName + u"> @" + name +
                                   u" is editable source."));
        }
    }

    static std::vector<std::u16string> pseudoSelectorCandidates(const CorvallumDOMRecord& record, const std::u16string& ps) {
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

    // The first case-insensitive occurrence of `selector` in the page text. Every selector of a
    // record ends with its pseudo-element, so only the places where that suffix occurs are tried.
    std::optional<TextRange> findIgnoringCase(const std::u16string& selector, const std::u16string& ps) {
        if (!foldedText_) foldedText_ = folded(html_);
        const std::u16string& text = *foldedText_;
        std::u16string needle = folded(selector);
        std::u16string foldedSuffix = folded(ps);
        if (needle.empty()) return TextRange{0, 0};
        if (foldedSuffix.empty() || !TextUtilities::hasSuffix(needle, foldedSuffix)) {
            size_t at = text.find(needle);
            if (at == std::u16string::npos) return std::nullopt;
            return TextRange{at, needle.size()};
        }
        auto [it, inserted] = suffixOccurrences_.try_emplace(foldedSuffix);
        if (inserted) {
            for (size_t at = text.find(foldedSuffix); at != std::u16string::npos; at = text.find(foldedSuffix, at + 1))
                it->second.push_back(at);
        }
        size_t prefixLength = needle.size() - foldedSuffix.size();
        std::u16string_view prefix = std::u16string_view(needle).substr(0, prefixLength);
        for (size_t at : it->second) {
            if (at < prefixLength) continue;
            if (std::u16string_view(text).substr(at - prefixLength, prefixLength) == prefix)
                return TextRange{at - prefixLength, needle.size()};
        }
        return std::nullopt;
    }

    // From the selector to the brace that closes its block, all inside the style element.
    std::optional<TextRange> cssRuleRange(TextRange selectorRange, TextRange styleRange) const {
        size_t end = styleRange.end();
        size_t open = selectorRange.end();
        while (open < end && html_[open] != u'{') ++open;
        if (open >= end) return std::nullopt;
        int depth = 0;
        for (size_t q = open; q < end; ++q) {
            if (html_[q] == u'{') {
                ++depth;
            } else if (html_[q] == u'}') {
                if (--depth == 0) return TextRange{selectorRange.location, q + 1 - selectorRange.location};
            }
        }
        return std::nullopt;
    }

    static std::u16string pseudoElementReason(const std::u16string& label, const StyleSourceMatch& match,
                                              const CorvallumDOMRecord& record) {
        std::u16string reason = u"Painter: " + label + u" generated this " +
                                (record.hasPaintedSurface ? u"painted CSS surface" : u"generated visual surface") + u".";
        if (record.renderedTextSnippet) reason += u" Visible: " + quoted(*record.renderedTextSnippet) + u".";
        reason += match.isExact ? u" Source: exact pseudo-element style rule."
                                : u" Source: broader style-block jump; exact rule offsets were unavailable.";
        return reason;
    }

    void pseudoElementCandidates(const CorvallumDOMRecord& record, const std::u16string& ps, double overlap,
                                 std::vector<CorvallumCandidate>& out) {
        const std::u16string& tag = record.tagName;
        std::optional<StyleSourceMatch> match;
        for (const auto& selector : pseudoSelectorCandidates(record, ps)) {
            std::optional<TextRange> r = findIgnoringCase(selector, ps);
            if (!r) continue;
            StyleSourceMatch m{selector, *r, false, {}};
            const IndexedTag* style = nullptr;
            for (const IndexedTag* e : entriesNamed(u"style")) {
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
                    m.range = style->fullRange;
                }
            }
            m.ruleText = std::u16string(html_.substr(m.range.location, m.range.length));
            match = std::move(m);
            break;
        }
        std::u16string painter = match ? match->selector : tag + ps;

        std::optional<std::u16string> attributeName = record.contentSourceAttribute;
        if (!attributeName && match) {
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
            const Entries& narrowed = narrow(record);
            const IndexedAttribute* a = narrowed.empty() ? nullptr : attribute(*narrowed.front(), *attributeName);
            if (a) {
                std::u16string visible = record.renderedTextSnippet.value_or(a->value);
                out.push_back(make(record, kindFor(record, &*attributeName), u"@" + *attributeName + u"=" + quoted(a->value),
                                   CorvallumConfidence::editableAttribute, a->valueRange, overlap,
                                   u"Visible: " + quoted(visible) + u" generated by " + ps + u" from @" + *attributeName +
                                       u". Source: editable attribute on <" + tag + u">. Painter: " + painter + u"."));
            }
        }
        if (match) {
            out.push_back(make(record, CorvallumCandidateKind::styleAttribute, match->selector,
                               CorvallumConfidence::container, match->range, overlap,
                               pseudoElementReason(match->selector, *match, record)));
        } else {
            out.push_back(make(record, CorvallumCandidateKind::styleAttribute, tag + ps,
                               CorvallumConfidence::renderedOnly, std::nullopt, overlap,
                               u"Painter: CSS " + ps +
                                   u" rendered this visual surface, but no matching local style rule was found."));
        }
    }

    std::u16string_view html_;
    const std::u16string& path_;
    CorvallumRect fence_;
    std::vector<IndexedTag> indexed_;
    std::unordered_map<std::u16string, Entries> byTag_; // entries of each name, in index order
    std::deque<Entries> lists_;                          // lists that narrowing made; addresses stay
    std::unordered_map<const Entries*, ListIndex> listIndexes_;
    std::unordered_map<MemoKey, const Entries*, MemoKeyHash> memo_;
    std::unordered_map<const Entries*, std::optional<GramIndex>> gramIndexes_;
    std::unordered_map<std::u16string, const IndexedTag*> signatureEntries_;
    std::unordered_map<const Entries*, const IndexedTag*> commonAncestors_;
    std::unordered_map<std::u16string, std::optional<Placement>> placements_;
    // Per long list and attribute name: its entries by normalised value of that attribute.
    std::unordered_map<const Entries*, std::unordered_map<std::u16string, std::unordered_map<std::u16string, Entries>>>
        valueIndexes_;
    std::vector<const IndexedTag*> parent_; // smallest enclosing entry, by position in indexed_
    bool nested_ = true;
    std::optional<std::u16string> foldedText_;
    std::unordered_map<std::u16string, std::vector<size_t>> suffixOccurrences_;
    std::optional<std::optional<Regex>> attrRegex_; // compiled on first use; inner nullopt if it failed
};

} // namespace

CorvallumResult CorvallumSourceMapper::map(const std::vector<CorvallumDOMRecord>& records, std::u16string_view htmlSource,
                                           const std::u16string& pageRelativePath,
                                           const CorvallumSelection& selection) const {
    Mapping mapping(htmlSource, pageRelativePath, selection.fence);
    std::vector<CorvallumCandidate> candidates;
    for (const auto& record : records) mapping.candidates(record, candidates);
    return CorvallumResult(selection, std::move(candidates));
}

} // namespace tarnwick
