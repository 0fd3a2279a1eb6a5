#include "TarnwickApp/Document/PageUndoSnapshot.h"

#include "TarnwickCore/Text/TextUtilities.h"

#include <unicode/ubrk.h>

namespace tarnwick {

namespace {

bool isLineBreak(char16_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The end of the first `count` user-perceived characters, or npos when the text has fewer.
size_t endOfGraphemes(std::u16string_view text, size_t count) {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, nullptr, reinterpret_cast<const UChar*>(text.data()),
                                       static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return count <= text.size() ? count : std::u16string_view::npos;
    size_t end = std::u16string_view::npos;
    int32_t position = ubrk_first(breaks);
    for (size_t seen = 0; seen < count; ++seen) {
        position = ubrk_next(breaks);
        if (position == UBRK_DONE) break;
        if (seen + 1 == count) end = static_cast<size_t>(position);
    }
    ubrk_close(breaks);
    return end;
}

} // namespace

PageUndoSnapshot::PageUndoSnapshot(SharedText previewText)
    : id_(UUID::random()), previewText_(std::move(previewText)), createdAt_(std::chrono::system_clock::now()) {}

std::u16string PageUndoSnapshot::menuTitle() const { return menuTitleOfSharedText(previewText_); }

std::u16string PageUndoSnapshot::menuTitleOfSharedText(const SharedText& text) {
    // Only the start of the text is read: as far as the end of its first non-empty line.
    for (size_t length = 4096;; length *= 2) {
        if (length >= text.size()) return menuTitle(std::u16string_view(text.string()));
        std::u16string start = text.substr(0, length);
        size_t first = 0;
        while (first < start.size() && isLineBreak(start[first])) ++first;
        for (size_t i = first; i < start.size(); ++i)
            if (isLineBreak(start[i])) return menuTitle(std::u16string_view(start).substr(0, i));
    }
}

std::u16string PageUndoSnapshot::menuTitle(std::u16string_view text) {
    // Only the first non-empty line is looked at, so a long page costs nothing more.
    size_t start = 0;
    while (start < text.size() && isLineBreak(text[start])) ++start;
    size_t end = start;
    while (end < text.size() && !isLineBreak(text[end])) ++end;
    std::u16string_view line = TextUtilities::trimmingWhitespaceAndNewlines(text.substr(start, end - start));
    if (line.empty()) return u"Blank page";
    if (endOfGraphemes(line, 49) != std::u16string_view::npos) {
        return std::u16string(line.substr(0, endOfGraphemes(line, 45))) + u"...";
    }
    return std::u16string(line);
}

} // namespace tarnwick
