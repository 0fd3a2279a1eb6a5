#pragma once
#include "TarnwickCore/Site/EditableDocument.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The search over a document list (the sidebar's): a document matches when its title or its
// relative path contains the query, case-insensitively (case folding, not diacritic folding).
// The folded texts are made once per document list, where the list is made (off the window's
// thread for a site of many thousand pages), so a keystroke costs one pass of substring
// searches and nothing else. Immutable once made; safe to share between threads.
class DocumentSearchIndex {
public:
    DocumentSearchIndex() = default;
    explicit DocumentSearchIndex(const std::vector<EditableDocument>& documents);

    // How many documents it was made for.
    size_t size() const { return entries_.size(); }

    // The query trimmed of white space and newlines; empty means the tree is shown instead.
    static std::u16string query(std::u16string_view searchText);
    // Positions in the document list of the matches, in list order, each once. An empty query
    // gives every position.
    std::vector<size_t> matches(std::u16string_view searchText) const;

    static std::u16string folded(std::u16string_view text);
    // The query as matched: trimmed, composed and case-folded.
    static std::u16string needle(std::u16string_view searchText);

private:
    // Every document's folded title and path, end to end in one text: one allocation for a
    // site, not two per document. A document whose folded texts are all below U+0100 (nearly
    // every page's) keeps them a byte a character, in narrow_; any other in wide_.
    struct Entry {
        size_t title = 0, path = 0, end = 0;  // where each starts in its text, and where the path ends
        bool wide = false;
    };
    std::string narrow_;
    std::u16string wide_;
    std::vector<Entry> entries_;
};

} // namespace tarnwick
