#include "TarnwickCore/Site/DocumentSearchIndex.h"

#include "TarnwickCore/Text/TextUtilities.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace tarnwick {

std::u16string DocumentSearchIndex::folded(std::u16string_view text) {
    if (text.empty()) return {};
    std::u16string out(text.size() + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                   reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                                   U_FOLD_CASE_DEFAULT, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(length), u'\0');
        status = U_ZERO_ERROR;
        length = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), length,
                               reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                               U_FOLD_CASE_DEFAULT, &status);
    }
    if (U_FAILURE(status)) return std::u16string(text);
    out.resize(static_cast<size_t>(length));
    return out;
}

DocumentSearchIndex::DocumentSearchIndex(const std::vector<EditableDocument>& documents) {
    entries_.reserve(documents.size());
    for (const auto& document : documents) {
        Entry entry;
        entry.title = texts_.size();
        texts_ += folded(TextUtilities::nfc(document.title()));
        entry.path = texts_.size();
        texts_ += folded(TextUtilities::nfc(document.relativePath()));
        entry.end = texts_.size();
        entries_.push_back(entry);
    }
    texts_.shrink_to_fit();
}

std::u16string DocumentSearchIndex::query(std::u16string_view searchText) {
    return std::u16string(TextUtilities::trimmingWhitespaceAndNewlines(searchText));
}

std::u16string DocumentSearchIndex::needle(std::u16string_view searchText) {
    return folded(TextUtilities::nfc(query(searchText)));
}

std::vector<size_t> DocumentSearchIndex::matches(std::u16string_view searchText) const {
    std::vector<size_t> result;
    std::u16string q = query(searchText);
    if (q.empty()) {
        result.reserve(entries_.size());
        for (size_t i = 0; i < entries_.size(); ++i) result.push_back(i);
        return result;
    }
    const std::u16string needle = DocumentSearchIndex::needle(q);
    for (size_t i = 0; i < entries_.size(); ++i) {
        // Title and path are searched apart: a match never spans the two.
        const auto& entry = entries_[i];
        const std::u16string_view title(texts_.data() + entry.title, entry.path - entry.title);
        const std::u16string_view path(texts_.data() + entry.path, entry.end - entry.path);
        if (title.find(needle) != std::u16string_view::npos || path.find(needle) != std::u16string_view::npos) {
            result.push_back(i);
        }
    }
    return result;
}

} // namespace tarnwick
