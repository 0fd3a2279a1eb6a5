/*
 * Folds each document's title and relative path once (composed to NFC, then case-folded) and packs
 * them end to end into one of two shared texts, recording per document where its title starts,
 * where its path starts and where the path ends. A document goes in the byte text when every unit
 * of both folded strings is below U+0100, else in the UTF-16 text. `matches` folds the query the
 * same way and runs plain substring searches over each document's two slices, using the byte form
 * of the needle for narrow entries and the UTF-16 form for wide ones.
 */
#include "TarnwickCore/Site/DocumentSearchIndex.h"

#include "TarnwickCore/Text/TextUtilities.h"

#include <algorithm>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace tarnwick {

// Full case folding can lengthen a text, as "ß" folds to "ss", so the first buffer has eight spare
// units; when that is still short, ICU reports the length it needs and the fold is redone into a
// buffer of exactly that size.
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
    // On any other ICU failure the text is matched unfolded rather than dropped.
    if (U_FAILURE(status)) return std::u16string(text);
    out.resize(static_cast<size_t>(length));
    return out;
}

namespace {

// A text passes only when each UTF-16 unit fits in one byte; surrogates (0xD800 and up) never do,
// so any character past U+FFFF makes a text wide.
bool isNarrow(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x100; });
}

// Keeps the low byte of each unit, which loses nothing because every caller first checks the text
// with `isNarrow`.
void appendNarrow(std::string& out, std::u16string_view text) {
    for (char16_t unit : text) out += static_cast<char>(static_cast<unsigned char>(unit));
}

} // namespace

DocumentSearchIndex::DocumentSearchIndex(const std::vector<EditableDocument>& documents) {
    entries_.reserve(documents.size());
    for (const auto& document : documents) {
        const std::u16string title = folded(TextUtilities::nfc(document.title()));
        const std::u16string path = folded(TextUtilities::nfc(document.relativePath()));
        Entry entry;
        // Either text alone being wide moves both, so one entry's three offsets always index a
        // single store.
        entry.wide = !isNarrow(title) || !isNarrow(path);
        if (entry.wide) {
            // For example, with `wide_` already 10 units long, a 3-unit title and a 5-unit path
            // give title 10, path 13 and end 18.
            entry.title = wide_.size();
            wide_ += title;
            entry.path = wide_.size();
            wide_ += path;
            entry.end = wide_.size();
        } else {
            entry.title = narrow_.size();
            appendNarrow(narrow_, title);
            entry.path = narrow_.size();
            appendNarrow(narrow_, path);
            entry.end = narrow_.size();
        }
        entries_.push_back(entry);
    }
    // Drops the spare capacity left from growing the texts one document at a time.
    narrow_.shrink_to_fit();
    wide_.shrink_to_fit();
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
    // An empty or all-white-space query lists every position, so the caller can show the whole
    // list.
    if (q.empty()) {
        result.reserve(entries_.size());
        for (size_t i = 0; i < entries_.size(); ++i) result.push_back(i);
        return result;
    }
    const std::u16string needle = DocumentSearchIndex::needle(q);
    // A needle with a character past U+00FF is in no narrow text.
    std::optional<std::string> narrowNeedle;
    // A needle with a unit of U+0100 or above cannot occur in any narrow text, so `narrowNeedle`
    // stays absent and every narrow entry is skipped without searching.
    if (isNarrow(needle)) appendNarrow(narrowNeedle.emplace(), needle);
    // Generic so the same slicing and search serve both the byte text and the UTF-16 text.
    auto contains = [](auto text, const auto& entry, const auto& wanted) {
        // Title and path are searched apart: a match never spans the two.
        const auto title = text.substr(entry.title, entry.path - entry.title);
        const auto path = text.substr(entry.path, entry.end - entry.path);
        return title.find(wanted) != decltype(title)::npos || path.find(wanted) != decltype(path)::npos;
    };
    const std::string_view narrow(narrow_);
    const std::u16string_view wide(wide_);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const auto& entry = entries_[i];
        // A wide entry is searched with the UTF-16 needle even when the needle itself is narrow,
        // since `wide_` holds UTF-16.
        const bool found = entry.wide ? contains(wide, entry, std::u16string_view(needle))
                                      : narrowNeedle && contains(narrow, entry, std::string_view(*narrowNeedle));
        if (found) result.push_back(i);
    }
    return result;
}

} // namespace tarnwick
