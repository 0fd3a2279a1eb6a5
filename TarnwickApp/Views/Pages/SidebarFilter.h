#pragma once
#include "TarnwickCore/Site/EditableDocument.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The sidebar's search over the document list: a document matches when its title or its
// relative path contains the query, case-insensitively (case folding, not diacritic folding).
// The folded texts are made once per document list, so a keystroke costs one pass of substring
// searches and nothing else.
class SidebarFilter {
public:
    void setDocuments(const std::vector<EditableDocument>& documents);

    // The query trimmed of white space and newlines; empty means the tree is shown instead.
    static std::u16string query(std::u16string_view searchText);
    // Positions in the document list of the matches, in list order, each once. An empty query
    // gives every position.
    std::vector<size_t> matches(std::u16string_view searchText) const;

    static std::u16string folded(std::u16string_view text);
    // The query as matched: trimmed, composed and case-folded.
    static std::u16string needle(std::u16string_view searchText);

private:
    struct Entry {
        std::u16string title;
        std::u16string path;
    };
    std::vector<Entry> entries_;
};

} // namespace tarnwick
