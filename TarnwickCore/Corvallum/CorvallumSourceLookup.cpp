/*
 * Indexes one page's HTML once and answers the candidate rules' questions about its written
 * elements, and holds the comparisons those rules share. The constructor groups entries by tag
 * name and keeps decoded, normalised texts only for entries whose inner text holds a "&", so
 * shownText falls back to the written text otherwise. sameTagSibling and startTags build per-tag
 * tables on first use and keep them for the lookup's life, which is why they are not const. The
 * free CorvallumRules functions compare a record's rendered attributes and texts with written
 * ones, allowing for values the collector cut.
 */
#include "TarnwickCore/Corvallum/CorvallumSourceLookup.h"

#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"
#include "TarnwickCore/Corvallum/HTMLCharacterReferences.h"
#include "TarnwickCore/Corvallum/HTMLTagIndexer.h"
#include "TarnwickCore/Site/HashCombine.h"
#include "TarnwickCore/Text/TextUtilities.h"

#include <algorithm>

namespace tarnwick {

// Splits at each "#" or "."; the piece before the first marker is the lowercased tag, and each
// later piece runs to the next marker. Example: "div#main.a.b" gives tag "div", id "main", classes
// "a" and "b". A second "#" replaces the earlier id, and empty pieces are kept, so "p." adds an
// empty class.
CorvallumSignature CorvallumSignature::parse(std::u16string_view signature) {
    CorvallumSignature s;
    size_t cut = signature.find_first_of(u"#.");
    s.tagName = TextUtilities::lowercased(signature.substr(0, cut));
    while (cut != std::u16string_view::npos) {
        size_t next = signature.find_first_of(u"#.", cut + 1);
        // With no marker after this one, npos as the length takes the rest of the text.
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

bool CorvallumSignature::describes(const IndexedTag& entry) const {
    if (id) {
        // An entry without an id attribute never matches a signature with an id, and the written
        // value is compared as it stands, not decoded.
        const IndexedAttribute* written = CorvallumRules::attribute(entry, u"id");
        if (!written || written->value != *id) return false;
    }
    return std::all_of(classes.begin(), classes.end(), [&](const auto& c) {
        return std::find(entry.classes.begin(), entry.classes.end(), c) != entry.classes.end();
    });
}

namespace CorvallumRules {

const IndexedAttribute* attribute(const IndexedTag& tag, const std::u16string& name) {
    auto it = tag.attributes.find(name);
    return it == tag.attributes.end() ? nullptr : &it->second;
}

bool isImpliedByBrowser(std::u16string_view tagName) {
    static constexpr std::u16string_view implied[] = {u"html", u"head", u"body", u"tbody", u"colgroup"};
    return std::find(std::begin(implied), std::end(implied), tagName) != std::end(implied);
}

// A record without a snippet always matches. With one, an entry without text never does, and a
// snippet that normalises to nothing matches anything.
bool textSnippetMatches(const CorvallumDOMRecord& record, const std::u16string* shown) {
    if (!record.textSnippet) return true;
    if (!shown) return false;
    std::u16string snippet = CorvallumSourceMapper::normalize(*record.textSnippet);
    if (snippet.empty()) return true;
    return shown->find(snippet) != std::u16string::npos;
}

bool isStateAttribute(const std::u16string& name) {
    return name == u"class" || name == u"style" || name == u"hidden" || name == u"tabindex" ||
           TextUtilities::hasPrefix(name, u"aria-");
}

std::u16string shownValue(const std::u16string& written) {
    // Values without "&" skip decoding and are only normalised.
    if (written.find(u'&') == std::u16string::npos) return CorvallumSourceMapper::normalize(written);
    return CorvallumSourceMapper::normalize(HTMLCharacterReferences::decodedAttribute(written));
}

bool valuesMatch(const std::u16string& written, const std::u16string& rendered) {
    // Equal strings match without any normalising.
    if (written == rendered) return true;
    // The collector cuts long values.
    if (rendered.size() >= 255 && shownValue(written).starts_with(CorvallumSourceMapper::normalize(rendered))) return true;
    // Values of 255 units or more may have been cut, so the shown written value only has to begin
    // with the normalised rendered one. Example: a 300-unit written href whose first 255 units
    // equal the rendered value matches.
    return shownValue(written) == CorvallumSourceMapper::normalize(rendered);
}


bool hasAttributeConflict(const CorvallumDOMRecord& record, const IndexedTag& e,
                          std::vector<const std::u16string*>* names) {
    bool any = false;
    // Page-state attributes are skipped, and an attribute the record does not carry is no
    // conflict. Without `names` the scan stops at the first conflict; with it, every conflicting
    // name is collected.
    for (const auto& [name, a] : e.attributes) {
        if (isStateAttribute(name)) continue;
        auto rendered = record.attributes.find(name);
        if (rendered == record.attributes.end() || valuesMatch(a.value, rendered->second)) continue;
        if (!names) return true;
        names->push_back(&name);
        any = true;
    }
    return any;
}

bool textsAgree(const std::u16string& rendered, const std::u16string* shown) {
    // A missing entry text compares as empty. The threshold is cutTextLength - 1, 159 units, so a
    // text cut one short to keep a surrogate pair whole also counts as cut.
    std::u16string_view written = shown ? std::u16string_view(*shown) : std::u16string_view();
    // A text the collector may have cut only has to begin the written one.
    if (rendered.size() >= cutTextLength - 1) return written.starts_with(rendered);
    return written == rendered;
}

bool liesInside(const IndexedTag& e, const CorvallumEntries& containers) {
    // Compares full ranges, so an entry is inside a container that starts at or before it and ends
    // at or after it; the entry itself is skipped by address.
    return std::any_of(containers.begin(), containers.end(), [&](const IndexedTag* c) {
        return c != &e && c->fullRange.location <= e.fullRange.location && c->fullRange.end() >= e.fullRange.end();
    });
}

} // namespace CorvallumRules

CorvallumSourceLookup::CorvallumSourceLookup(std::u16string_view html) : indexed_(HTMLTagIndexer().index(html)) {
    // byTag_ holds pointers into indexed_, which is not resized after this loop, so they stay
    // valid as long as the lookup.
    for (const auto& tag : indexed_) {
        byTag_[tag.tagName].push_back(&tag);
        if (tag.innerText && tag.innerText->find(u'&') != std::u16string::npos)
            shown_.emplace(position(tag), CorvallumSourceMapper::normalize(HTMLCharacterReferences::decoded(*tag.innerText)));
    }
}

const std::u16string* CorvallumSourceLookup::shownText(const IndexedTag& entry) const {
    if (!entry.innerText) return nullptr;
    // When no entry needed decoding, the map is not searched.
    if (shown_.empty()) return &*entry.innerText;
    auto it = shown_.find(position(entry));
    return it == shown_.end() ? &*entry.innerText : &it->second;
}

namespace {
// Hashes the sibling index with the ancestor names; different groups can share a key, which is why
// callers recheck ancestorTags.
size_t siblingKey(const IndexedTag& e, int siblingIndex) {
    size_t key = std::hash<int>()(siblingIndex);
    for (const auto& name : e.ancestorTags) hashCombineValue(key, name);
    return key;
}
} // namespace

const IndexedTag* CorvallumSourceLookup::sameTagSibling(const IndexedTag& entry, bool forward) {
    // The first call for a tag sorts all its entries by key, then location; later calls reuse the
    // sorted list.
    auto [groups, inserted] = siblingGroups_.try_emplace(entry.tagName);
    std::vector<SiblingPlace>& places = groups->second;
    if (inserted) {
        const CorvallumEntries& named = entriesNamed(entry.tagName);
        places.reserve(named.size());
        for (const IndexedTag* e : named) places.push_back({siblingKey(*e, e->siblingIndex), e->fullRange.location, e});
        std::sort(places.begin(), places.end(), [](const SiblingPlace& a, const SiblingPlace& b) {
            return a.key != b.key ? a.key < b.key : a.location < b.location;
        });
    }
    // The entries of one ancestry and sibling index, in text order.
    auto group = [&](size_t key) {
        return std::equal_range(places.begin(), places.end(), SiblingPlace{key, 0, nullptr},
                                [](const SiblingPlace& a, const SiblingPlace& b) { return a.key < b.key; });
    };
    // The nearest entry before `e` with its tag and ancestry and the sibling index before its own:
    // a nearer one of another parent would lie inside a sibling, with longer ancestry.
    auto before = [&](const IndexedTag& e) -> const IndexedTag* {
        if (e.siblingIndex == 0) return nullptr;
        // Looks in the group of the index one lower and walks back from the last entry starting
        // before `e`.
        auto [first, last] = group(siblingKey(e, e.siblingIndex - 1));
        auto it = std::lower_bound(first, last, e.fullRange.location,
                                   [](const SiblingPlace& a, size_t at) { return a.location < at; });
        while (it != first) {
            const IndexedTag* candidate = (--it)->entry;
            if (candidate->ancestorTags == e.ancestorTags) return candidate;
        }
        return nullptr;
    };
    if (!forward) return before(entry);
    // The nearest after it with the next index, when its own sibling before is this entry: one of
    // a later parent has a sibling of its own in between.
    auto [first, last] = group(siblingKey(entry, entry.siblingIndex + 1));
    auto it = std::upper_bound(first, last, entry.fullRange.location,
                               [](size_t at, const SiblingPlace& a) { return at < a.location; });
    for (; it != last; ++it) {
        if (it->entry->ancestorTags != entry.ancestorTags) continue;
        // Only the first later entry with the same ancestry is tried; if its own sibling before is
        // not `entry`, a sibling under another parent lies between, and there is no answer.
        return before(*it->entry) == &entry ? it->entry : nullptr;
    }
    return nullptr;
}

bool CorvallumRules::parserReadsAsText(const std::u16string& name) {
    return name == u"title" || name == u"textarea" || name == u"noscript" || name == u"iframe" || name == u"noembed" ||
           name == u"noframes" || name == u"xmp" || name == u"plaintext";
}

CorvallumEntries CorvallumRules::startTagOrder(const CorvallumEntries& named) {
    CorvallumEntries order;
    order.reserve(named.size());
    // Siblings share their ancestry, so it is read once for a run of them.
    std::optional<TagAncestry::const_iterator> ancestry;
    bool readsAsText = false;
    for (const IndexedTag* e : named) {
        // The text-reading check is redone whenever the ancestry begins somewhere other than the
        // last one seen; a run of entries sharing one ancestry reuses the answer.
        if (ancestry != e->ancestorTags.begin()) {
            ancestry = e->ancestorTags.begin();
            readsAsText = std::any_of(e->ancestorTags.begin(), e->ancestorTags.end(), parserReadsAsText);
        }
        if (!readsAsText) order.push_back(e);
    }
    auto before = [](const IndexedTag* a, const IndexedTag* b) { return a->fullRange.location < b->fullRange.location; };
    // Siblings of a name come in order already.
    if (std::adjacent_find(order.begin(), order.end(), [&](const IndexedTag* a, const IndexedTag* b) {
            return !before(a, b);
        }) == order.end())
        return order;
    // Sorted by their places copied side by side, not read from the entries at each comparison.
    std::vector<std::pair<size_t, const IndexedTag*>> places;
    places.reserve(order.size());
    for (const IndexedTag* e : order) places.emplace_back(e->fullRange.location, e);
    std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < places.size(); ++i) order[i] = places[i].second;
    return order;
}

const CorvallumEntries& CorvallumSourceLookup::startTags(const std::u16string& tagName) {
    // Remembered per tag name; the returned reference stays valid because map nodes do not move
    // when the map grows.
    auto [it, inserted] = parsedOrder_.try_emplace(tagName);
    if (inserted) it->second = CorvallumRules::startTagOrder(entriesNamed(tagName));
    return it->second;
}

const IndexedTag* CorvallumSourceLookup::parsedElement(const std::u16string& tagName, int ordinal, int count) {
    const CorvallumEntries& order = startTags(tagName);
    // Example: a record that is start tag 1 of 3 "li" resolves only when startTags("li") holds
    // exactly 3 entries; with 4, or with a negative ordinal or count, it gives nullptr.
    if (ordinal < 0 || count < 0 || order.size() != static_cast<size_t>(count) || static_cast<size_t>(ordinal) >= order.size())
        return nullptr;
    return order[static_cast<size_t>(ordinal)];
}

const CorvallumEntries& CorvallumSourceLookup::entriesNamed(const std::u16string& name) const {
    // Unknown names share one static empty list, so the reference returned is valid in every case.
    static const CorvallumEntries none;
    auto it = byTag_.find(name);
    return it == byTag_.end() ? none : it->second;
}

} // namespace tarnwick
