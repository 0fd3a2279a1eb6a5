/*
 * Case-folds each document's title and relative path once, keeping them in entries_ in
 * document-list order, so matches only runs substring searches of the folded query over them.
 * setDocuments must be called again whenever the list changes, since matches returns indices into
 * the list it last saw. The query is trimmed, composed to NFC and folded the same way as the
 * stored texts, so both sides compare alike.
 */
#include "TarnwickApp/Views/Pages/SidebarFilter.h"

#include "TarnwickCore/Text/TextUtilities.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace tarnwick {

std::u16string SidebarFilter::folded(std::u16string_view text) {
    if (text.empty()) return {};
    // Folding can lengthen text (for example "ß" folds to "ss"), so the first try gets a little
    // slack.
    std::u16string out(text.size() + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                   reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                                   U_FOLD_CASE_DEFAULT, &status);
    // On overflow ICU reports the exact length needed, so the second call fits.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(length), u'\0');
        status = U_ZERO_ERROR;
        length = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), length,
                               reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                               U_FOLD_CASE_DEFAULT, &status);
    }
    // If folding fails, the text is compared unfolded rather than dropped.
    if (U_FAILURE(status)) return std::u16string(text);
    out.resize(static_cast<size_t>(length));
    return out;
}

void SidebarFilter::setDocuments(const std::vector<EditableDocument>& documents) {
    entries_.clear();
    entries_.reserve(documents.size());
    for (const auto& document : documents) {
        entries_.push_back({folded(TextUtilities::nfc(document.title())),
                            folded(TextUtilities::nfc(document.relativePath()))});
    }
}

std::u16string SidebarFilter::query(std::u16string_view searchText) {
    return std::u16string(TextUtilities::trimmingWhitespaceAndNewlines(searchText));
}

std::u16string SidebarFilter::needle(std::u16string_view searchText) {
    return folded(TextUtilities::nfc(query(searchText)));
}

std::vector<size_t> SidebarFilter::matches(std::u16string_view searchText) const {
    std::vector<size_t> result;
    std::u16string q = query(searchText);
    // Blank or all-space input matches every document, in list order.
    if (q.empty()) {
        result.reserve(entries_.size());
        for (size_t i = 0; i < entries_.size(); ++i) result.push_back(i);
        return result;
    }
    const std::u16string needle = SidebarFilter::needle(q);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const auto& entry = entries_[i];
        // A hit in both title and path still adds the index once.
        if (entry.title.find(needle) != std::u16string::npos || entry.path.find(needle) != std::u16string::npos) {
            result.push_back(i);
        }
    }
    return result;
}

} // namespace tarnwick
