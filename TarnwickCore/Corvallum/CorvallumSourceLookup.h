#pragma once
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Corvallum/IndexedTag.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// How the candidate rules find written elements on one page, and the comparisons both share.

using CorvallumEntries = std::vector<const IndexedTag*>;

// A record's ancestor signature, "tag#id.class.class".
struct CorvallumSignature {
    std::u16string tagName;
    std::optional<std::u16string> id;
    std::vector<std::u16string> classes;

    static CorvallumSignature parse(std::u16string_view text);
    // The entry has the signature's id and every one of its classes (the tag is not compared).
    bool describes(const IndexedTag& entry) const;
};

// The source elements that one of a record's ancestor signatures names.
struct CorvallumPlacement {
    std::u16string tagName;
    CorvallumEntries containers; // in index order
};

namespace CorvallumRules {

const IndexedAttribute* attribute(const IndexedTag& tag, const std::u16string& name);

// A bare tag in a signature tells where the element sits only if the page writes it once and
// the browser never adds it by itself.
bool isImpliedByBrowser(std::u16string_view tagName);

// The record's text is in `shown`, an entry's text as the page shows it (or the record carries
// no text).
bool textSnippetMatches(const CorvallumDOMRecord& record, const std::u16string* shown);

// Attributes that scripts set as a page's state changes, on the right element as often as not.
bool isStateAttribute(const std::u16string& name);

// A written attribute value as the page shows it: character references decoded, white space
// collapsed.
std::u16string shownValue(const std::u16string& written);

// The entry writes `rendered` for an attribute: what makes it a rival of a contradicted match.
bool valuesMatch(const std::u16string& written, const std::u16string& rendered);

// The entry writes an attribute other than page state with a value the record renders
// plainly differently; the names of such attributes are added to `names` when given.
bool hasAttributeConflict(const CorvallumDOMRecord& record, const IndexedTag& entry,
                          std::vector<const std::u16string*>* names = nullptr);

// The collector cuts texts to this many UTF-16 code units, one fewer where that would split a
// surrogate pair.
inline constexpr size_t cutTextLength = 160;

// A text the page shows, collapsed and perhaps cut, is `shown`, an entry's text as the page
// would show it (nullptr for none).
bool textsAgree(const std::u16string& rendered, const std::u16string* shown);

// Elements whose content the browser's parser reads as text while the tag indexer reads tags in
// it (with scripting on, as in the preview).
bool parserReadsAsText(const std::u16string& name);

// Of the entries of one name, those the parser makes elements of (none inside an element whose
// content it reads as text), in the order of their start tags.
CorvallumEntries startTagOrder(const CorvallumEntries& named);

// The entry lies inside one of `containers` (each other than itself).
bool liesInside(const IndexedTag& entry, const CorvallumEntries& containers);

} // namespace CorvallumRules

// How the candidate rules find written elements on one page. Every answer is in index order
// and stays valid as long as the lookup.
class CorvallumSourceLookup {
public:
    explicit CorvallumSourceLookup(std::u16string_view html);
    virtual ~CorvallumSourceLookup() = default;
    CorvallumSourceLookup(const CorvallumSourceLookup&) = delete;
    CorvallumSourceLookup& operator=(const CorvallumSourceLookup&) = delete;

    const std::vector<IndexedTag>& entries() const { return indexed_; }
    const CorvallumEntries& entriesNamed(const std::u16string& name) const;
    // The entry's normalised inner text with its character references decoded, as the page
    // shows it; nullptr when it has none. Ranges still point at the text as written.
    const std::u16string* shownText(const IndexedTag& entry) const;
    // The written siblings with the entry's tag just before and after it under the same parent.
    const IndexedTag* sameTagSibling(const IndexedTag& entry, bool forward);
    // The element written by the `ordinal`-th start tag named `tagName`, in text order, among
    // those where the parser reads markup (not inside an element whose content it reads as
    // text), when the page writes exactly `count` of them; else nullptr.
    const IndexedTag* parsedElement(const std::u16string& tagName, int ordinal, int count);
    // The start tags named `tagName` where the parser reads markup, in text order.
    const CorvallumEntries& startTags(const std::u16string& tagName);

    // The record's tag's entries, narrowed by id, classes, sibling index (unless
    // `bySiblingIndex` is false), ancestors and text: each filter runs only while two or more
    // entries remain, and replaces the list only when at least one entry passes it.
    virtual const CorvallumEntries& narrow(const CorvallumDOMRecord& record, bool bySiblingIndex) = 0;
    // Whether the sibling index replaced the list in the last narrowing.
    bool lastNarrowingUsedPlace() const { return placeNarrowed_; }
    // The first entry, in index order, of the first ancestor signature that describes one.
    virtual const IndexedTag* nearestSourceBackedAncestor(const CorvallumDOMRecord& record) = 0;
    // The smallest entry enclosing all the given entries that is none of them. commonAncestor
    // takes only lists the lookup answered itself (it may remember them by address),
    // commonAncestorOf any list.
    virtual const IndexedTag* commonAncestor(const CorvallumEntries& lasting) = 0;
    virtual const IndexedTag* commonAncestorOf(const CorvallumEntries& matches) = 0;
    // The innermost of the ancestor signatures that tells (an id or classes, or a bare tag
    // written once and not implied by the browser) none of whose written elements holds `entry`.
    virtual const CorvallumPlacement* misplacement(const std::vector<std::u16string>& signatures,
                                                   const IndexedTag& entry) = 0;
    // The entries of `list` that write one of `names` with the record's rendered value.
    virtual CorvallumEntries writersOfRenderedValues(const CorvallumDOMRecord& record, const CorvallumEntries& list,
                                                     const std::vector<const std::u16string*>& names) = 0;

protected:
    bool placeNarrowed_ = false;

private:
    size_t position(const IndexedTag& entry) const { return static_cast<size_t>(&entry - indexed_.data()); }

    std::vector<IndexedTag> indexed_;
    std::unordered_map<std::u16string, CorvallumEntries> byTag_; // entries of each name, in index order
    // Decoded texts of the entries whose inner text holds a character reference, by position.
    std::unordered_map<size_t, std::u16string> shown_;
    // Per tag, its entries by a hash of ancestry and sibling index, then text order; built on
    // first use. One sorted list, not a list per key: most keys hold one entry.
    struct SiblingPlace {
        size_t key;
        size_t location;
        const IndexedTag* entry;
    };
    std::unordered_map<std::u16string, std::vector<SiblingPlace>> siblingGroups_;
    // Per tag, its entries the parser makes elements of, in the order of their start tags; built
    // on first use.
    std::unordered_map<std::u16string, CorvallumEntries> parsedOrder_;
};

} // namespace tarnwick
