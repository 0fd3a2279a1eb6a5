/*
 * Holds what the candidate rules share: sorting a record's element into a kind, labels, reasons
 * with their caveats and the attributes worth offering. The maker stamps each candidate with a
 * fresh id, the page path and the record. While `judgeWithout` is set, the record at the evidence
 * address is swapped for the shown one in labels and candidates. Records that live in the fence's
 * vector are shared from it, not copied.
 */
#include "TarnwickCore/Corvallum/CorvallumCandidateMaker.h"

#include "TarnwickCore/Text/TextUtilities.h"

#include <algorithm>
#include <functional>

namespace tarnwick::candidate_rules {

namespace {

// Text first, then id, then bare tag: a button with id "buy" and no text gives "<button #buy>".
std::u16string labelFor(const CorvallumDOMRecord& record) {
    if (record.textSnippet && !record.textSnippet->empty()) return *record.textSnippet;
    if (record.elementID && !record.elementID->empty()) return u"<" + record.tagName + u" #" + *record.elementID + u">";
    return u"<" + record.tagName + u">";
}

} // namespace

// Exact, case-sensitive lookup in twelve names, so "DIV" is not a container.
bool isStructuralContainer(std::u16string_view name) {
    static constexpr std::u16string_view names[] = {u"html", u"body",   u"section", u"article", u"aside", u"header",
                                                    u"footer", u"main", u"nav",     u"div",     u"ul",    u"ol"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::u16string quoted(std::u16string_view text) { return u"\"" + std::u16string(text) + u"\""; }

// The decimal digits are all ASCII, so widening each char is exact: 42 gives u"42".
std::u16string count(size_t n) {
    std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

CorvallumCandidateKind kindFor(const CorvallumDOMRecord& record, const std::u16string* attributeName) {
    using K = CorvallumCandidateKind;
    const std::u16string& tag = record.tagName;
    // For an attribute, style and class decide the kind whatever the tag, so a style on an <a> is
    // a style candidate, not a link.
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
    // Only h1 to h6: "h7" fails the digit range and "h10" fails the length.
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

// Reads the id from the written tag rather than the rendered record; an empty id counts as none.
std::u16string containerLabel(const IndexedTag& entry) {
    auto it = entry.attributes.find(u"id");
    if (it != entry.attributes.end() && !it->second.value.empty())
        return u"<" + entry.tagName + u" #" + it->second.value + u">";
    return u"<" + entry.tagName + u">";
}

// Each caveat starts with a space and ends its own sentence, so they follow the lead and one
// another in this fixed order.
std::u16string reasonWithCaveats(std::u16string reason, const CorvallumDOMRecord& record) {
    if (record.transformed) reason += u" Element uses CSS transform; Corvallum geometry is an axis-aligned bounding box.";
    if (record.isVisuallySuppressed())
        reason += u" Visible: this source node is visually suppressed by CSS or ancestor opacity.";
    if (record.isPointerHitTarget) reason += u" Hit target: this element receives pointer events for the fenced surface.";
    if (!record.displayContentsAncestors.empty()) {
        reason += u" Inside display: contents ancestor ";
        // Joined outermost first as listed: ["div", "span"] gives " Inside display: contents
        // ancestor div > span."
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
    // A hyphen in the tag name is what marks a custom element here.
    if (record.tagName.find(u'-') != std::u16string::npos) {
        // A custom element: whatever it renders from; the attributes map is already sorted.
        for (const auto& [name, value] : record.attributes) {
            if (name == u"id" || name == u"class" || name == u"style" || name == u"role") continue;
            if (TextUtilities::hasPrefix(name, u"aria-") || TextUtilities::hasPrefix(name, u"on")) continue;
            names.push_back(name);
        }
        return names;
    }
    // For built-in elements a fixed list is kept only where the record carries the attribute: an
    // <a> with just a class gives ["class"].
    std::vector<std::u16string> list;
    if (record.tagName == u"a") {
        list = {u"href", u"style", u"class"};
    } else if (record.tagName == u"img") {
        list = {u"src", u"alt", u"style", u"class"};
    } else {
        list = {u"style", u"class"};
    }
    // Moving out of `list` is harmless; it is local and dropped on return.
    for (auto& name : list)
        if (record.attributes.contains(name)) names.push_back(std::move(name));
    return names;
}

bool isEditable(const CorvallumCandidate& c) {
    return c.confidence == CorvallumConfidence::editableSource || c.confidence == CorvallumConfidence::editableAttribute;
}

std::u16string CorvallumCandidateMaker::label(const CorvallumDOMRecord& record) const {
    // The swap is by address, so only the exact evidence object is labelled as the shown record;
    // an equal copy is not.
    return labelFor(evidence_ && &record == evidence_ ? *shown_ : record);
}

double CorvallumCandidateMaker::overlapFraction(const CorvallumRect& rect) const {
    double area = rect.area();
    // The negated test also catches a zero or NaN area, giving 0 instead of dividing; a 10 by 10
    // rect half inside the fence gives 50 / 100 = 0.5.
    if (!(area > 0)) return 0;
    return rect.overlapArea(fence_) / area;
}

CorvallumCandidate CorvallumCandidateMaker::make(const CorvallumDOMRecord& record, CorvallumCandidateKind kind,
                                                 std::u16string label, CorvallumConfidence confidence,
                                                 std::optional<TextRange> range, double overlap,
                                                 std::u16string reason) const {
    std::optional<CorvallumSourceRange> sourceRange;
    // `path_` is held by reference, so the path passed to the constructor must outlive the maker
    // and its calls.
    if (range) sourceRange = CorvallumSourceRange{path_, range->location, range->length};
    const CorvallumDOMRecord& dom = evidence_ && &record == evidence_ ? *shown_ : record;
    // A fresh random id on each call: two candidates for the same record and range still differ
    // and compare unequal.
    return CorvallumCandidate(UUID::random(), kind, std::move(label), confidence, shared(dom), std::move(sourceRange),
                              overlap, std::move(reason));
}

CorvallumSharedRecord CorvallumCandidateMaker::shared(const CorvallumDOMRecord& record) const {
    const CorvallumDOMRecord* first = records_->data();
    const CorvallumDOMRecord* end = first + records_->size();
    // std::less gives a total order for pointers into unrelated objects, where a plain < would be
    // unspecified, so a record outside the vector is told apart reliably.
    if (std::less_equal<>()(first, &record) && std::less<>()(&record, end))
        return CorvallumSharedRecord(std::shared_ptr<const CorvallumDOMRecord>(records_, &record));
    return CorvallumSharedRecord(record);
}

CorvallumCandidate CorvallumCandidateMaker::commonAncestorFallback(const CorvallumDOMRecord& record,
                                                                   const IndexedTag* anc, const std::u16string& lead,
                                                                   double overlap) const {
    // With an ancestor the candidate points at the ancestor's full written range as a container;
    // without one it is rendered-only and has no range.
    if (anc) {
        // Made at its size: every record of a long list may fall back so.
        constexpr std::u16string_view middle = u"falling back to common ancestor <", end = u">.";
        std::u16string reason;
        // Reserved at the exact sum so the four appends allocate once: lead "Two <li> match; "
        // with "ul" gives "Two <li> match; falling back to common ancestor <ul>."
        reason.reserve(lead.size() + middle.size() + anc->tagName.size() + end.size());
        reason.append(lead).append(middle).append(anc->tagName).append(end);
        return make(record, CorvallumCandidateKind::container, containerLabel(*anc), CorvallumConfidence::container,
                    anc->fullRange, overlap, std::move(reason));
    }
    // The kind comes from the record's own tag, since no written element is chosen.
    return make(record, kindFor(record, nullptr), label(record), CorvallumConfidence::renderedOnly, std::nullopt,
                overlap, lead + u"cannot disambiguate without a common ancestor.");
}

} // namespace tarnwick::candidate_rules
