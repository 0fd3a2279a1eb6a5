#include "TarnwickCore/Corvallum/CorvallumCandidateRules.h"

#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"
#include "TarnwickCore/Site/HashCombine.h"
#include "TarnwickCore/Text/Regex.h"
#include "TarnwickCore/Text/TextUtilities.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace tarnwick {

namespace {

using Entries = CorvallumEntries;
using CorvallumRules::attribute;
using CorvallumRules::hasAttributeConflict;
using CorvallumRules::textSnippetMatches;

bool isStructuralContainer(std::u16string_view name) {
    static constexpr std::u16string_view names[] = {u"html", u"body",   u"section", u"article", u"aside", u"header",
                                                    u"footer", u"main", u"nav",     u"div",     u"ul",    u"ol"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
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

bool isEditable(const CorvallumCandidate& c) {
    return c.confidence == CorvallumConfidence::editableSource || c.confidence == CorvallumConfidence::editableAttribute;
}

// What a record's editable candidates rest on, so that records can be checked against one another.
struct RecordAnswer {
    const IndexedTag* match = nullptr; // the single written element the editable candidates point into
    bool verified = false;             // the record's own text, or its id, was found on that element
    bool textAgrees = true;
    bool placed = false;               // the element the parser made from `match`: never in doubt
};

std::u16string count(size_t n) {
    std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// The record without what a script of the page changed: that is never the evidence for a match.
// Text a script changed anywhere inside the element leaves it without text to compare.
std::optional<CorvallumDOMRecord> withoutScriptChanges(const CorvallumDOMRecord& record) {
    if (!record.contentChangedByScript && !record.textChangedByScript && record.attributesChangedByScript.empty())
        return std::nullopt;
    CorvallumDOMRecordFields f = record;
    if (record.contentChangedByScript || record.textChangedByScript) {
        f.textSnippet.reset();
        f.contentText.reset();
        f.previousSiblingText.reset();
        f.nextSiblingText.reset();
    }
    for (const auto& name : record.attributesChangedByScript) {
        f.attributes.erase(name);
        if (name == u"class") f.classList.clear();
        if (name == u"id") f.elementID.reset();
    }
    return CorvallumDOMRecord(std::move(f));
}

// The rules for one page and fence; written elements come from the lookup.
class CandidateRules {
public:
    CandidateRules(CorvallumSourceLookup& lookup, std::u16string_view html, const std::u16string& path, CorvallumRect fence)
        : lookup_(lookup), html_(html), path_(path), fence_(fence) {}

    RecordAnswer candidates(const CorvallumDOMRecord& record, std::vector<CorvallumCandidate>& out) {
        RecordAnswer answer;
        size_t first = out.size();
        if (const IndexedTag* t = placedAsParsed(record)) {
            placedCandidates(record, *t, out);
            answer.match = t;
            answer.verified = answer.placed = true;
            return answer;
        }
        // Where the facts tell no place, the rules judge from the record, without what scripts
        // changed; an element a script made is judged with all it shows, to find what it copies.
        const bool madeByScript = record.madeBy == CorvallumElementMaker::script && !record.pseudoElement &&
                                  !record.inShadowDOM && record.tagName != u"script" && record.tagName != u"style";
        std::optional<CorvallumDOMRecord> evidence = madeByScript ? std::nullopt : withoutScriptChanges(record);
        evidence_ = evidence ? &*evidence : nullptr;
        shown_ = &record;
        const CorvallumDOMRecord& judged = evidence ? *evidence : record;
        const IndexedTag* t = elementCandidates(judged, out, answer.textAgrees);
        evidence_ = nullptr;
        const auto made = out.begin() + static_cast<std::ptrdiff_t>(first);
        const bool editable = t && std::any_of(made, out.end(), isEditable);
        if (madeByScript) {
            // Never editable on a written element: where it copies one, that one is offered as a
            // copy, unless a record around it shows it lies elsewhere (a highlighter's span).
            if (editable) {
                CorvallumCandidate copy = copyCandidate(record, *t);
                out.erase(made, out.end());
                out.push_back(std::move(copy));
                answer.match = t;
            }
            return answer;
        }
        if (editable) {
            answer.match = t;
            std::u16string snippet = judged.textSnippet ? CorvallumSourceMapper::normalize(*judged.textSnippet) : u"";
            const IndexedAttribute* id = attribute(*t, u"id");
            answer.verified = (!snippet.empty() && answer.textAgrees) ||
                              (judged.elementID && !judged.elementID->empty() && id && id->value == *judged.elementID);
        }
        return answer;
    }

    // --- Records that the fence shows inside one another ----------------------------------------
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
    void settleDisagreements(const std::vector<CorvallumDOMRecord>& records, const std::vector<RecordAnswer>& answers,
                             std::vector<std::vector<CorvallumCandidate>>& perRecord);

private:
    // The record's candidates; the single written element they rest on, if any.
    const IndexedTag* elementCandidates(const CorvallumDOMRecord& record, std::vector<CorvallumCandidate>& out,
                                        bool& textAgrees) {
        double overlap = overlapFraction(record.rect);
        if (record.pseudoElement) {
            pseudoElementCandidates(record, *record.pseudoElement, overlap, out);
            return nullptr;
        }
        const std::u16string& tag = record.tagName;
        if (record.inShadowDOM) {
            out.push_back(make(record, CorvallumCandidateKind::unknown, u"<" + tag + u">",
                               CorvallumConfidence::generatedOrExternal, std::nullopt, overlap,
                               u"Inside a shadow DOM root; runtime internals are generated by the host element."));
            shadowHostAttributeCandidates(record, overlap, out);
            return nullptr;
        }
        if (tag == u"script" || tag == u"style") {
            out.push_back(make(record, CorvallumCandidateKind::unknown, u"<" + tag + u">",
                               CorvallumConfidence::generatedOrExternal, std::nullopt, overlap,
                               u"Element is generated or external (" + tag + u")."));
            return nullptr;
        }
        const Entries& matches = narrow(record);
        const bool placeNarrowed = lookup_.lastNarrowingUsedPlace();
        if (matches.empty()) {
            if (const IndexedTag* anc = nearestSourceBackedAncestor(record)) {
                out.push_back(make(record, CorvallumCandidateKind::container, containerLabel(*anc),
                                   CorvallumConfidence::container, anc->fullRange, overlap,
                                   u"No source tag matched this rendered element" + suffix(*anc)));
            } else {
                out.push_back(make(record, kindFor(record, nullptr), label(record), CorvallumConfidence::renderedOnly,
                                   std::nullopt, overlap,
                                   u"No <" + tag + u"> in source matched this rendered element."));
            }
            return nullptr;
        }
        if (matches.size() >= 2) {
            std::u16string n = count(matches.size());
            if (const IndexedTag* anc = commonAncestor(matches)) {
                out.push_back(make(record, CorvallumCandidateKind::container, containerLabel(*anc),
                                   CorvallumConfidence::container, anc->fullRange, overlap,
                                   n + u" <" + tag + u"> elements matched; falling back to common ancestor <" +
                                       anc->tagName + u">."));
            } else {
                out.push_back(make(record, kindFor(record, nullptr), label(record), CorvallumConfidence::renderedOnly,
                                   std::nullopt, overlap,
                                   n + u" <" + tag +
                                       u"> elements matched; cannot disambiguate without a common ancestor."));
            }
            return nullptr;
        }
        const IndexedTag& t = *matches.front();
        // A match that the record contradicts stands for nothing: with agreeing text it gives way
        // to its fallback; with differing text, to the fallback that differing text already has.
        textAgrees = !record.textSnippet || (textSnippetMatches(record, lookup_.shownText(t)) && wholeTextAgrees(record, t));
        std::vector<CorvallumCandidate> fallback;
        if (contradicted(record, t, textAgrees, overlap, fallback) || unconfirmed(record, t, placeNarrowed ? lookup_.narrow(record, false) : matches, textAgrees, overlap, fallback)) {
            if (textAgrees) {
                out.insert(out.end(), std::make_move_iterator(fallback.begin()), std::make_move_iterator(fallback.end()));
                return nullptr;
            }
        } else {
            attributeCandidates(record, t, overlap, out);
        }
        if (textAgrees) {
            if (!record.textSnippet && isStructuralContainer(t.tagName)) {
                out.push_back(make(record, kindFor(record, nullptr), label(record), CorvallumConfidence::container,
                                   t.fullRange, overlap,
                                   reasonWithCaveats(u"Structural <" + tag + u"> container.", record)));
            } else if (!record.textSnippet) {
                out.push_back(make(record, kindFor(record, nullptr), label(record),
                                   CorvallumConfidence::editableSource, t.fullRange, overlap,
                                   reasonWithCaveats(u"Single <" + tag + u"> match.", record)));
            } else {
                out.push_back(make(record, kindFor(record, nullptr), label(record),
                                   CorvallumConfidence::editableSource, t.innerTextRange.value_or(t.fullRange), overlap,
                                   reasonWithCaveats(u"Single <" + tag + u"> match with verified text content.", record)));
            }
            return &t;
        }
        if (const IndexedTag* anc = nearestSourceBackedAncestor(record)) {
            out.push_back(make(record, CorvallumCandidateKind::container, containerLabel(*anc),
                               CorvallumConfidence::container, anc->fullRange, overlap,
                               u"Rendered text differs from source" + suffix(*anc)));
        } else {
            out.push_back(make(record, kindFor(record, nullptr), label(record), CorvallumConfidence::renderedOnly,
                               std::nullopt, overlap,
                               u"Tag matched in source but rendered text differs; treating as dynamically generated."));
        }
        return &t;
    }

    // Verified text is the element's whole text as written, not text that only occurs in it: a
    // tile showing "24" is not the written "1,240".
    bool wholeTextAgrees(const CorvallumDOMRecord& record, const IndexedTag& t) const {
        if (!record.textSnippet || CorvallumSourceMapper::normalize(*record.textSnippet).empty()) return true;
        return CorvallumRules::textsAgree(CorvallumSourceMapper::normalize(*record.wholeText()), lookup_.shownText(t));
    }

    // --- Elements the page's parser made -------------------------------------------------------
    // The preview saw which elements the parser made and in which order: the k-th element of a
    // name is the one written by the k-th start tag of that name, wherever scripts have sorted,
    // paged or moved it since. The place is used only where the page and the source agree: as
    // many start tags of the name as the parser made elements, and the element still shows what
    // the source writes wherever no script changed it. Otherwise the page was parsed from
    // another text (an edit not yet saved) or the facts are incomplete.
    const IndexedTag* placedAsParsed(const CorvallumDOMRecord& record) {
        if (record.madeBy != CorvallumElementMaker::parser || !record.parsedOrdinal || !record.parsedCount) return nullptr;
        if (record.pseudoElement || record.inShadowDOM || record.tagName == u"script" || record.tagName == u"style")
            return nullptr;
        const IndexedTag* t = lookup_.parsedElement(record.tagName, *record.parsedOrdinal, *record.parsedCount);
        if (!t) return nullptr;
        if (!record.contentChangedByScript && !record.textChangedByScript) {
            const std::u16string whole = record.wholeText() ? CorvallumSourceMapper::normalize(*record.wholeText()) : u"";
            if (!CorvallumRules::textsAgree(whole, lookup_.shownText(*t))) return nullptr;
        }
        const auto& changed = record.attributesChangedByScript;
        auto scriptChanged = [&](const std::u16string& name) { return std::find(changed.begin(), changed.end(), name) != changed.end(); };
        for (const auto& [name, written] : t->attributes) {
            if (scriptChanged(name)) continue;
            auto rendered = record.attributes.find(name);
            if (rendered == record.attributes.end() || !CorvallumRules::valuesMatch(written.value, rendered->second)) return nullptr;
        }
        for (const auto& [name, value] : record.attributes)
            if (!scriptChanged(name) && !t->attributes.contains(name)) return nullptr;
        return t;
    }

    void placedCandidates(const CorvallumDOMRecord& record, const IndexedTag& t, std::vector<CorvallumCandidate>& out) {
        const double overlap = overlapFraction(record.rect);
        const std::u16string& tag = record.tagName;
        const auto& changed = record.attributesChangedByScript;
        for (const auto& name : relevantAttributes(record)) {
            const IndexedAttribute* a = attribute(t, name);
            if (!a) continue;
            std::u16string reason = u"Matched <" + tag + u"> with editable @" + name + u".";
            if (std::find(changed.begin(), changed.end(), name) != changed.end())
                reason += u" A script has changed it since the page loaded.";
            out.push_back(make(record, kindFor(record, &name), u"@" + name + u"=" + quoted(a->value),
                               CorvallumConfidence::editableAttribute, a->valueRange, overlap, reasonWithCaveats(reason, record)));
        }
        const bool ownText = record.textSnippet && !CorvallumSourceMapper::normalize(*record.textSnippet).empty();
        const bool verified = ownText && !record.contentChangedByScript && !record.textChangedByScript;
        std::u16string reason = u"The page's parser made this <" + tag + u"> from the source's <" + tag + u"> number " +
                                count(static_cast<size_t>(*record.parsedOrdinal) + 1);
        if (verified) reason += u", which writes the text it shows.";
        else if (record.textChangedByScript) reason += u"; a script has changed its text since, so the source does not write what it shows.";
        else if (record.contentChangedByScript) reason += u"; a script has changed what it holds since.";
        else reason += u".";
        if (record.movedByScript) reason += u" A script has moved it since.";
        if (!ownText && isStructuralContainer(t.tagName)) {
            out.push_back(make(record, kindFor(record, nullptr), label(record), CorvallumConfidence::container, t.fullRange,
                               overlap, reasonWithCaveats(reason, record)));
        } else {
            out.push_back(make(record, kindFor(record, nullptr), label(record), CorvallumConfidence::editableSource,
                               verified ? t.innerTextRange.value_or(t.fullRange) : t.fullRange, overlap,
                               reasonWithCaveats(reason, record)));
        }
    }

    // An element a script made that the rules would place on the written element `t`: a copy of it.
    CorvallumCandidate copyCandidate(const CorvallumDOMRecord& record, const IndexedTag& t) const {
        return make(record, kindFor(record, nullptr), label(record), CorvallumConfidence::container, t.fullRange,
                    overlapFraction(record.rect),
                    reasonWithCaveats(u"A script made this <" + record.tagName + u">, not the page's parser; it copies this source <" +
                                          t.tagName + u">, which is not the element shown.",
                                      record));
    }

    // The label of the record the candidates are for, when the rules judge it without what
    // scripts changed.
    std::u16string label(const CorvallumDOMRecord& record) const {
        return labelFor(evidence_ && &record == evidence_ ? *shown_ : record);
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
        const CorvallumDOMRecord& dom = evidence_ && &record == evidence_ ? *shown_ : record;
        return CorvallumCandidate(UUID::random(), kind, std::move(label), confidence, dom, std::move(sourceRange),
                                  overlap, std::move(reason));
    }

    // The common ancestor of what a record could not be told apart from, or, without one, a
    // rendered-only candidate; `lead` says why.
    CorvallumCandidate commonAncestorFallback(const CorvallumDOMRecord& record, const IndexedTag* anc,
                                              const std::u16string& lead, double overlap) const {
        if (anc)
            return make(record, CorvallumCandidateKind::container, containerLabel(*anc), CorvallumConfidence::container,
                        anc->fullRange, overlap, lead + u"falling back to common ancestor <" + anc->tagName + u">.");
        return make(record, kindFor(record, nullptr), label(record), CorvallumConfidence::renderedOnly, std::nullopt,
                    overlap, lead + u"cannot disambiguate without a common ancestor.");
    }

    const Entries& narrow(const CorvallumDOMRecord& record) { return lookup_.narrow(record, true); }
    const Entries& entriesNamed(const std::u16string& name) const { return lookup_.entriesNamed(name); }
    const IndexedTag* nearestSourceBackedAncestor(const CorvallumDOMRecord& record) {
        return lookup_.nearestSourceBackedAncestor(record);
    }
    const IndexedTag* commonAncestor(const Entries& lasting) { return lookup_.commonAncestor(lasting); }
    const IndexedTag* commonAncestorOf(const Entries& matches) { return lookup_.commonAncestorOf(matches); }
    const CorvallumPlacement* misplacement(const CorvallumDOMRecord& record, const IndexedTag& e) {
        return lookup_.misplacement(record.ancestorSignatures, e);
    }

    // A match the record's own text verified is checked only against what a script seldom
    // changes on an ancestor: its id, or a bare tag. Its classes are page state as often as not
    // (an item a script marked active), and would name other written elements.
    const CorvallumPlacement* misplacementOfVerified(const CorvallumDOMRecord& record, const IndexedTag& e) {
        std::vector<std::u16string> steady;
        for (const auto& text : record.ancestorSignatures) {
            size_t cut = text.find_first_of(u"#.");
            if (cut == std::u16string::npos) {
                steady.push_back(text);
                continue;
            }
            CorvallumSignature signature = CorvallumSignature::parse(text);
            if (signature.id) steady.push_back(signature.tagName + u"#" + *signature.id);
        }
        return lookup_.misplacement(steady, e);
    }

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
    bool contradicted(const CorvallumDOMRecord& record, const IndexedTag& t, bool textAgrees, double overlap,
                      std::vector<CorvallumCandidate>& out) {
        const std::u16string& tag = record.tagName;
        const bool verified = textAgrees && record.textSnippet && !CorvallumSourceMapper::normalize(*record.textSnippet).empty();
        // Where steady signatures find it misplaced, the innermost telling one gives its container.
        const CorvallumPlacement* place = !verified || misplacementOfVerified(record, t) ? misplacement(record, t) : nullptr;
        if (place) {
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
                out.push_back(make(record, kindFor(record, nullptr), label(record), CorvallumConfidence::renderedOnly,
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
        for (const IndexedTag* e : lookup_.writersOfRenderedValues(record, entriesNamed(tag), conflicts)) {
            if (e == &t) continue;
            if (!textSnippetMatches(record, lookup_.shownText(*e)) || hasAttributeConflict(record, *e)) continue;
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
        out.push_back(commonAncestorFallback(record, commonAncestorOf(group), lead, overlap));
        return true;
    }

    // --- A single match that only its place, or only its tag, decides -------------------------
    // Scripts sort, page and filter tables and lists, and add elements of tags the page writes.
    // A record with neither text nor id that tells it apart then lands on the written element at
    // its place, which holds another row's cells, or on the one written element of its tag. Such
    // a match stands only where the page confirms it: the element's whole text is the written
    // element's and tells it from the others its place chose among, or, for an element without
    // text, its same-tag siblings on the page have the texts of the written element's siblings.
    // `placeless` is what narrowing leaves without the sibling index.
    bool unconfirmed(const CorvallumDOMRecord& record, const IndexedTag& t, const Entries& placeless, bool textAgrees,
                     double overlap, std::vector<CorvallumCandidate>& out) {
        const bool byPlace = placeless.size() >= 2 || (placeless.size() == 1 && placeless.front() != &t);
        if (!byPlace && tellsApart(record, t, textAgrees)) return false;
        const Entries* group = nullptr; // kept as long as the rules: lists are remembered by address
        if (byPlace && std::find(placeless.begin(), placeless.end(), &t) == placeless.end()) {
            Entries joined = placeless;
            joined.insert(std::lower_bound(joined.begin(), joined.end(), &t), &t);
            group = &madeGroups_.emplace_back(std::move(joined));
        }
        const Entries& chosenAmong = group ? *group : placeless;
        if (pageConfirms(record, t, byPlace ? &chosenAmong : nullptr)) return false;

        const std::u16string& tag = record.tagName;
        if (byPlace) {
            std::u16string lead = u"Single <" + tag + u"> match rests on its position among " +
                                  count(chosenAmong.size()) + u" source <" + tag +
                                  u"> elements, which the page does not confirm; ";
            const IndexedTag* anc = group ? commonAncestorOf(*group) : commonAncestor(placeless);
            out.push_back(commonAncestorFallback(record, anc, lead, overlap));
            return true;
        }
        std::u16string lead = u"Single <" + tag + u"> match has no text, id or class of its own that the source writes, and the page's text of it "
                                                    u"differs from the source's";
        if (const IndexedTag* anc = nearestSourceBackedAncestor(record)) {
            out.push_back(make(record, CorvallumCandidateKind::container, containerLabel(*anc),
                               CorvallumConfidence::container, anc->fullRange, overlap, lead + suffix(*anc)));
        } else {
            out.push_back(make(record, kindFor(record, nullptr), label(record), CorvallumConfidence::renderedOnly,
                               std::nullopt, overlap, lead + u"; treating as dynamically generated."));
        }
        return true;
    }

    // The record's own text or id is on the entry, or one of its classes.
    bool tellsApart(const CorvallumDOMRecord& record, const IndexedTag& t, bool textAgrees) const {
        if (textAgrees && record.textSnippet && !CorvallumSourceMapper::normalize(*record.textSnippet).empty()) return true;
        if (record.elementID && !record.elementID->empty()) {
            const IndexedAttribute* id = attribute(t, u"id");
            if (id && id->value == *record.elementID) return true;
        }
        return std::any_of(record.classList.begin(), record.classList.end(), [&](const std::u16string& c) {
            return std::find(t.classes.begin(), t.classes.end(), c) != t.classes.end();
        });
    }

    // The page shows the element's whole text as written on `t` and, when its place chose `t`
    // among `chosenAmong`, that text, or else its neighbours, tell `t` from the others.
    bool pageConfirms(const CorvallumDOMRecord& record, const IndexedTag& t, const Entries* chosenAmong) {
        const std::u16string whole = record.wholeText() ? CorvallumSourceMapper::normalize(*record.wholeText()) : u"";
        if (!CorvallumRules::textsAgree(whole, lookup_.shownText(t))) return false;
        if (!chosenAmong) return true;
        if (!whole.empty() && textTwins(*chosenAmong, whole) == 1) return true;
        if (attributesTellApart(record, t, *chosenAmong)) return true;
        // Where the page's neighbours stand as written, so does the element between them.
        bool told = false;
        for (bool forward : {false, true}) {
            const std::optional<std::u16string>& shown = forward ? record.nextSiblingText : record.previousSiblingText;
            const IndexedTag* written = lookup_.sameTagSibling(t, forward);
            if (shown.has_value() != (written != nullptr)) return false;
            if (!written) continue;
            if (!CorvallumRules::textsAgree(*shown, lookup_.shownText(*written))) return false;
            told |= !shown->empty();
        }
        return told;
    }

    // An attribute other than page state that the element renders as `t` writes it, and no other
    // entry of `group` does (an image's source, a link's target).
    bool attributesTellApart(const CorvallumDOMRecord& record, const IndexedTag& t, const Entries& group) {
        for (const auto& [name, written] : t.attributes) {
            if (CorvallumRules::isStateAttribute(name)) continue;
            auto rendered = record.attributes.find(name);
            if (rendered == record.attributes.end() || !CorvallumRules::valuesMatch(written.value, rendered->second))
                continue;
            if (lookup_.writersOfRenderedValues(record, group, {&name}).size() == 1) return true;
        }
        return false;
    }

    // How many entries of `group` hold `whole` as their text. A long group is read through all
    // entries of its tag by the start of their text, built once per tag: groups differ from record
    // to record, and reading each whole made a fence over a long table slow.
    size_t textTwins(const Entries& group, const std::u16string& whole) {
        auto agrees = [&](const IndexedTag* e) { return CorvallumRules::textsAgree(whole, lookup_.shownText(*e)); };
        auto key = [](std::u16string_view text) { return std::u16string(text.substr(0, CorvallumRules::cutTextLength - 1)); };
        if (group.size() < 24) return static_cast<size_t>(std::count_if(group.begin(), group.end(), agrees));
        const std::u16string& tag = group.front()->tagName;
        auto [it, inserted] = textBuckets_.try_emplace(tag);
        if (inserted) {
            for (const IndexedTag* e : entriesNamed(tag)) {
                const std::u16string* shown = lookup_.shownText(*e);
                it->second[key(shown ? std::u16string_view(*shown) : std::u16string_view())].push_back(e);
            }
        }
        auto bucket = it->second.find(key(whole));
        if (bucket == it->second.end()) return 0;
        // Groups are in index order, which is address order.
        return static_cast<size_t>(std::count_if(bucket->second.begin(), bucket->second.end(), [&](const IndexedTag* e) {
            return agrees(e) && std::binary_search(group.begin(), group.end(), e);
        }));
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
            const IndexedAttribute* a = nullptr;
            if (narrowed.size() == 1) {
                a = attribute(*narrowed.front(), *attributeName);
            } else if (narrowed.size() > 1 && record.attributes.contains(*attributeName)) {
                // Of several owners, the first is another element as often as not: only the one
                // that writes the value the element renders stands for the visible text.
                Entries writers = lookup_.writersOfRenderedValues(record, narrowed, {&*attributeName});
                if (writers.size() == 1) a = attribute(*writers.front(), *attributeName);
            }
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

    CorvallumSourceLookup& lookup_;
    // While a record is judged without what scripts changed: that copy, and the record itself,
    // which the candidates carry.
    const CorvallumDOMRecord* evidence_ = nullptr;
    const CorvallumDOMRecord* shown_ = nullptr;
    std::u16string_view html_;
    const std::u16string& path_;
    CorvallumRect fence_;
    std::optional<std::u16string> foldedText_;
    std::unordered_map<std::u16string, std::vector<size_t>> suffixOccurrences_;
    std::optional<std::optional<Regex>> attrRegex_; // compiled on first use; inner nullopt if it failed
    // Per tag: its entries by the start of their shown text.
    std::unordered_map<std::u16string, std::unordered_map<std::u16string, Entries>> textBuckets_;
    std::deque<Entries> madeGroups_;
};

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

void CandidateRules::settleDisagreements(const std::vector<CorvallumDOMRecord>& records,
                                         const std::vector<RecordAnswer>& answers,
                                         std::vector<std::vector<CorvallumCandidate>>& perRecord) {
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
            it->second = entriesNamed(tag);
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

    std::vector<std::optional<CorvallumCandidate>> fallbacks(records.size());
    // The element the parser made from a written one is that one, whatever the boxes say.
    auto fallBack = [&](size_t i, CorvallumCandidate candidate) {
        if (!fallbacks[i] && !answers[i].placed) fallbacks[i] = std::move(candidate);
    };
    auto commonFallback = [&](size_t i, const IndexedTag& a, const IndexedTag& b, const std::u16string& lead) {
        const CorvallumDOMRecord& record = records[i];
        double overlap = overlapFraction(record.rect);
        Entries pair{&a, &b};
        if (&a == &b) pair.pop_back();
        if (const IndexedTag* anc = commonAncestorOf(pair)) {
            fallBack(i, make(record, CorvallumCandidateKind::container, containerLabel(*anc), CorvallumConfidence::container,
                             anc->fullRange, overlap, lead + u"falling back to common ancestor <" + anc->tagName + u">."));
        } else {
            fallBack(i, make(record, kindFor(record, nullptr), label(record), CorvallumConfidence::renderedOnly,
                             std::nullopt, overlap, lead + u"cannot disambiguate without a common ancestor."));
        }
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
                    fallBack(inner, make(in, CorvallumCandidateKind::container, containerLabel(tOut),
                                         CorvallumConfidence::container, tOut.fullRange, overlapFraction(in.rect),
                                         writesInner ? lead + u"; falling back to that <" + tOut.tagName + u">."
                                                     : lead + u", which writes no " + inTag + suffix(tOut)));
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

    for (size_t i = 0; i < records.size(); ++i) {
        if (!fallbacks[i]) continue;
        auto& list = perRecord[i];
        // With differing text the record already has its fallback; it loses only what was editable.
        list.erase(std::remove_if(list.begin(), list.end(), isEditable), list.end());
        if (answers[i].textAgrees) list.assign(1, std::move(*fallbacks[i]));
    }
}

} // namespace

CorvallumResult mapCorvallumCandidates(CorvallumSourceLookup& lookup, const std::vector<CorvallumDOMRecord>& records,
                                       std::u16string_view htmlSource, const std::u16string& pageRelativePath,
                                       const CorvallumSelection& selection) {
    CandidateRules rules(lookup, htmlSource, pageRelativePath, selection.fence);
    std::vector<std::vector<CorvallumCandidate>> perRecord(records.size());
    std::vector<RecordAnswer> answers(records.size());
    for (size_t i = 0; i < records.size(); ++i) answers[i] = rules.candidates(records[i], perRecord[i]);
    rules.settleDisagreements(records, answers, perRecord);
    std::vector<CorvallumCandidate> candidates;
    for (auto& list : perRecord)
        candidates.insert(candidates.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    return CorvallumResult(selection, std::move(candidates));
}

} // namespace tarnwick
