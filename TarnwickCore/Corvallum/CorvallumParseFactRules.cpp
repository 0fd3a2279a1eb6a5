/*
 * Judges records using what the preview knows of the page's parser and scripts: which element the
 * parser made, its place among the parser's elements of its name, and what scripts moved or
 * changed since. placedAsParsed ties a parser-made record to the written start tag at its ordinal
 * only when the text and every attribute no script changed agree with it, and placedCandidates
 * turns that tie into candidates. outnumberedBy and withoutUniqueness lower editable candidates to
 * container confidence when the parser made more elements of a name than the source writes.
 * madeByScript and copyCandidate handle elements a script made, and withoutScriptChanges strips
 * script-changed evidence from a record before it is compared.
 */
#include "TarnwickCore/Corvallum/CorvallumParseFactRules.h"

#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"

#include <algorithm>

namespace tarnwick::candidate_rules {

using CorvallumRules::attribute;

const IndexedTag* CorvallumParseFactRules::placedAsParsed(const CorvallumDOMRecord& record) {
    // Each early return leaves the record unplaced. Placing needs the parser as maker, and both
    // the ordinal and the count that the lookup checks against the written start tags.
    if (record.madeBy != CorvallumElementMaker::parser || !record.sourceOrdinal || !record.sourceCount) return nullptr;
    // Pseudo-elements, elements in a shadow tree, and script or style elements are never placed by
    // position.
    if (record.pseudoElement || record.inShadowDOM || record.tagName == u"script" || record.tagName == u"style")
        return nullptr;
    const IndexedTag* t = lookup_.parsedElement(record.tagName, *record.sourceOrdinal, *record.sourceCount);
    // Without a written element from the lookup there is nothing to place the record on.
    if (!t) return nullptr;
    // Text is compared only when no script changed the element's content or text. In that case the
    // whole normalized text must agree with what the written element shows, and an absent whole
    // text compares as empty.
    if (!record.contentChangedByScript && !record.textChangedByScript) {
        const std::u16string whole = record.wholeText() ? CorvallumSourceMapper::normalize(*record.wholeText()) : u"";
        if (!CorvallumRules::textsAgree(whole, lookup_.shownText(*t))) return nullptr;
    }
    // Attributes must agree both ways, skipping those a script changed. Each written attribute
    // must be rendered with a matching value. For example, a written class="a" rendered as
    // class="b", with no script change of class, rejects the place.
    const auto& changed = record.attributesChangedByScript;
    auto scriptChanged = [&](const std::u16string& name) { return std::find(changed.begin(), changed.end(), name) != changed.end(); };
    for (const auto& [name, written] : t->attributes) {
        if (scriptChanged(name)) continue;
        auto rendered = record.attributes.find(name);
        if (rendered == record.attributes.end() || !CorvallumRules::valuesMatch(written.value, rendered->second)) return nullptr;
    }
    // This is the reverse direction: an attribute on the page that the written tag lacks rejects
    // the place, unless a script is recorded as changing it.
    for (const auto& [name, value] : record.attributes)
        if (!scriptChanged(name) && !t->attributes.contains(name)) return nullptr;
    return t;
}

void CorvallumParseFactRules::placedCandidates(const CorvallumDOMRecord& record, const IndexedTag& t,
                                               std::vector<CorvallumCandidate>& out) const {
    // This gives one candidate per relevant attribute that the written tag has, then one for the
    // element itself, all sharing the record's overlap fraction.
    const double overlap = maker_.overlapFraction(record.rect);
    const std::u16string& tag = record.tagName;
    const auto& changed = record.attributesChangedByScript;
    for (const auto& name : relevantAttributes(record)) {
        const IndexedAttribute* a = attribute(t, name);
        // An attribute the written tag lacks gives no candidate. One a script changed still gives
        // a candidate, with that change noted in its reason.
        if (!a) continue;
        std::u16string reason = u"Matched <" + tag + u"> with editable @" + name + u".";
        if (std::find(changed.begin(), changed.end(), name) != changed.end())
            reason += u" A script has changed it since the page loaded.";
        out.push_back(maker_.make(record, kindFor(record, &name), u"@" + name + u"=" + quoted(a->value),
                                  CorvallumConfidence::editableAttribute, a->valueRange, overlap,
                                  reasonWithCaveats(reason, record)));
    }
    // The element counts as verified only when it shows non-blank text of its own and no script
    // changed its text or content.
    const bool ownText = record.textSnippet && !CorvallumSourceMapper::normalize(*record.textSnippet).empty();
    const bool verified = ownText && !record.contentChangedByScript && !record.textChangedByScript;
    // The reason counts start tags from one, so sourceOrdinal 0 reads as number 1. The caller must
    // have a sourceOrdinal set, as placedAsParsed requires.
    std::u16string reason = u"The page's parser made this <" + tag + u"> from the source's <" + tag + u"> number " +
                            count(static_cast<size_t>(*record.sourceOrdinal) + 1);
    if (verified) reason += u", which writes the text it shows.";
    else if (record.textChangedByScript) reason += u"; a script has changed its text since, so the source does not write what it shows.";
    else if (record.contentChangedByScript) reason += u"; a script has changed what it holds since.";
    else reason += u".";
    if (record.movedByScript) reason += u" A script has moved it since.";
    // A structural container without text of its own is offered at container confidence over its
    // whole range. Otherwise the element is editable, spanning the inner text range when it is
    // verified and has one, and else the whole range.
    if (!ownText && isStructuralContainer(t.tagName)) {
        out.push_back(maker_.make(record, kindFor(record, nullptr), maker_.label(record), CorvallumConfidence::container,
                                  t.fullRange, overlap, reasonWithCaveats(reason, record)));
    } else {
        out.push_back(maker_.make(record, kindFor(record, nullptr), maker_.label(record),
                                  CorvallumConfidence::editableSource,
                                  verified ? t.innerTextRange.value_or(t.fullRange) : t.fullRange, overlap,
                                  reasonWithCaveats(reason, record)));
    }
}

std::optional<size_t> CorvallumParseFactRules::outnumberedBy(const CorvallumDOMRecord& record) {
    // This returns the number of written start tags only when the parser made more elements of the
    // name than that. Equal or fewer, or no count, gives nothing. For example, a parsedCount of 5
    // against 3 written start tags returns 3.
    if (record.madeBy != CorvallumElementMaker::parser || !record.parsedCount) return std::nullopt;
    if (record.pseudoElement || record.inShadowDOM) return std::nullopt;
    const size_t written = lookup_.startTags(record.tagName).size();
    if (static_cast<size_t>(*record.parsedCount) <= written) return std::nullopt;
    return written;
}

void CorvallumParseFactRules::withoutUniqueness(const CorvallumDOMRecord& record, size_t written,
                                                std::vector<CorvallumCandidate>::iterator first,
                                                std::vector<CorvallumCandidate>::iterator last) {
    const std::u16string& tag = record.tagName;
    // This reads record.parsedCount, which is set whenever outnumberedBy gave a value for the
    // record.
    const std::u16string why = u" The page's parser made " + count(static_cast<size_t>(*record.parsedCount)) + u" <" +
                               tag + u"> elements and the source writes " + count(written) +
                               u" (markup written while the page loaded, or an edit not yet saved): a match "
                               u"alone in the source does not tell which of them this is.";
    for (auto it = first; it != last; ++it) {
        // Only editable candidates are lowered, each getting the same appended explanation. Others
        // in the range keep their confidence and reason.
        if (!isEditable(*it)) continue;
        it->confidence = CorvallumConfidence::container;
        it->reason += why;
    }
}

bool CorvallumParseFactRules::madeByScript(const CorvallumDOMRecord& record) {
    // This uses the same exclusions as placedAsParsed: pseudo-elements, shadow-tree elements, and
    // script or style elements are left to the other rules.
    return record.madeBy == CorvallumElementMaker::script && !record.pseudoElement && !record.inShadowDOM &&
           record.tagName != u"script" && record.tagName != u"style";
}

CorvallumCandidate CorvallumParseFactRules::copyCandidate(const CorvallumDOMRecord& record, const IndexedTag& t) const {
    // The candidate points at the whole written element at container confidence, since the element
    // shown is only a copy of it.
    return maker_.make(record, kindFor(record, nullptr), maker_.label(record), CorvallumConfidence::container,
                       t.fullRange, maker_.overlapFraction(record.rect),
                       reasonWithCaveats(u"A script made this <" + record.tagName +
                                             u">, not the page's parser; it copies this source <" + t.tagName +
                                             u">, which is not the element shown.",
                                         record));
}

std::optional<CorvallumDOMRecord> CorvallumParseFactRules::withoutScriptChanges(const CorvallumDOMRecord& record) {
    // This returns nothing when the record has no script change, so the caller keeps the original.
    // Otherwise it returns a copy with the changed evidence removed.
    if (!record.contentChangedByScript && !record.textChangedByScript && record.attributesChangedByScript.empty())
        return std::nullopt;
    CorvallumDOMRecordFields f = record;
    // A change to the text or content clears all text evidence, including the neighbouring
    // siblings' texts, so no text comparison remains for the element.
    if (record.contentChangedByScript || record.textChangedByScript) {
        f.textSnippet.reset();
        f.contentText.reset();
        f.previousSiblingText.reset();
        f.nextSiblingText.reset();
    }
    // Dropping class or id also clears the class list or element id kept beside the attributes, so
    // neither can still be matched through those fields.
    for (const auto& name : record.attributesChangedByScript) {
        f.attributes.erase(name);
        if (name == u"class") f.classList.clear();
        if (name == u"id") f.elementID.reset();
    }
    return CorvallumDOMRecord(std::move(f));
}

} // namespace tarnwick::candidate_rules
