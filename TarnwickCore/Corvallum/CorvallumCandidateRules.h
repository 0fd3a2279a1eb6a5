#pragma once
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Corvallum/CorvallumResult.h"
#include "TarnwickCore/Corvallum/CorvallumSelection.h"
#include "TarnwickCore/Corvallum/IndexedTag.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// The rules that turn one element record into candidates, apart from how written elements are
// found. The source mapper finds them through indexes built once per page; a lookup that reads
// entry by entry must give the same answers.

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

// The record's text is in the entry's inner text (or the record carries no text).
bool textSnippetMatches(const CorvallumDOMRecord& record, const IndexedTag& entry);

// The entry writes `rendered` for an attribute: what makes it a rival of a contradicted match.
bool valuesMatch(const std::u16string& written, const std::u16string& rendered);

// The entry writes an attribute other than page state with a value the record renders
// plainly differently; the names of such attributes are added to `names` when given.
bool hasAttributeConflict(const CorvallumDOMRecord& record, const IndexedTag& entry,
                          std::vector<const std::u16string*>* names = nullptr);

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

    // The record's tag's entries, narrowed by id, classes, sibling index, ancestors and text:
    // each filter runs only while two or more entries remain, and replaces the list only when
    // at least one entry passes it.
    virtual const CorvallumEntries& narrow(const CorvallumDOMRecord& record) = 0;
    // The first entry, in index order, of the first ancestor signature that describes one.
    virtual const IndexedTag* nearestSourceBackedAncestor(const CorvallumDOMRecord& record) = 0;
    // The smallest entry enclosing all the given entries that is none of them. commonAncestor
    // takes only lists the lookup answered itself (it may remember them by address),
    // commonAncestorOf any list.
    virtual const IndexedTag* commonAncestor(const CorvallumEntries& lasting) = 0;
    virtual const IndexedTag* commonAncestorOf(const CorvallumEntries& matches) = 0;
    // The innermost ancestor signature that tells (an id or classes, or a bare tag written once
    // and not implied by the browser) none of whose written elements holds `entry`.
    virtual const CorvallumPlacement* misplacement(const CorvallumDOMRecord& record, const IndexedTag& entry) = 0;
    // The entries of `list` that write one of `names` with the record's rendered value.
    virtual CorvallumEntries writersOfRenderedValues(const CorvallumDOMRecord& record, const CorvallumEntries& list,
                                                     const std::vector<const std::u16string*>& names) = 0;

private:
    std::vector<IndexedTag> indexed_;
    std::unordered_map<std::u16string, CorvallumEntries> byTag_; // entries of each name, in index order
};

// Every record's candidates, in record order, with elements found through `lookup` (made for
// `htmlSource`).
CorvallumResult mapCorvallumCandidates(CorvallumSourceLookup& lookup, const std::vector<CorvallumDOMRecord>& records,
                                       std::u16string_view htmlSource, const std::u16string& pageRelativePath,
                                       const CorvallumSelection& selection);

} // namespace tarnwick
