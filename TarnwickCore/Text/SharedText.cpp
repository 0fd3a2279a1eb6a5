/*
 * A UTF-16 text is kept as a list of shared, immutable chunks, and each chunk also records the
 * running offset where it ends, so a position is found by binary search over those ends.
 * Construction and appendPieces cut text into pieces of about chunkUnits units without splitting a
 * surrogate pair. replacing rebuilds only the chunks around an edit and keeps the rest by pointer
 * with shifted ends, and appending shares whole chunks of another text. commonPrefix and
 * commonSuffix walk both chunk lists in step and skip any chunk that is the same object at the
 * same offset. An empty text has no Rep, so methods that read rep_ first rule out size zero.
 */
#include "TarnwickCore/Text/SharedText.h"

#include "TarnwickCore/Text/TextUtilities.h"

#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>

namespace tarnwick {

namespace {

bool isLeadSurrogate(char16_t unit) { return (unit & 0xFC00) == 0xD800; }

// Where a piece of at most `limit` units starting at `from` ends: not between the two halves of
// a surrogate pair, so every chunk holds whole characters.
size_t pieceEnd(std::u16string_view text, size_t from, size_t limit) {
    // The cut moves back one unit only when it would fall just after a lead surrogate and more
    // text follows. The end > from + 1 test keeps every piece at least one unit long, so the
    // caller's loop always advances. With a limit of 4096 and a lead at 4095, the piece is 4095
    // units.
    size_t end = std::min(text.size(), from + limit);
    if (end < text.size() && end > from + 1 && isLeadSurrogate(text[end - 1])) --end;
    return end;
}

} // namespace

SharedText::SharedText(std::u16string_view text) {
    if (text.empty()) return;
    auto rep = std::make_shared<Rep>();
    rep->chunks.reserve(text.size() / chunkUnits + 1);
    appendPieces(rep->chunks, text);
    rep->size = text.size();
    rep_ = std::move(rep);
}

void SharedText::appendPieces(std::vector<Chunk>& chunks, std::u16string_view text) {
    // Ends are cumulative, so new pieces continue from the last chunk already in the list; the
    // preceding chunks must be appended first.
    size_t offset = chunks.empty() ? 0 : chunks.back().end;
    // A piece up to twice the chunk size stays whole: it came from an edit of one chunk.
    if (text.size() <= 2 * chunkUnits) {
        if (!text.empty()) chunks.push_back({std::make_shared<const std::u16string>(text), offset + text.size()});
        return;
    }
    // Longer text is cut into chunkUnits pieces with a shorter last one: 9000 units become 4096,
    // 4096 and 808.
    for (size_t from = 0; from < text.size();) {
        size_t end = pieceEnd(text, from, chunkUnits);
        offset += end - from;
        chunks.push_back({std::make_shared<const std::u16string>(text.substr(from, end - from)), offset});
        from = end;
    }
}

// Finds the first chunk whose end lies past position, which is the chunk containing it. A position
// at or past size() maps to the last chunk, so replacing can insert at the very end. With ends
// 4096, 8192, 9000, position 4096 gives index 1. rep_ must be set.
size_t SharedText::chunkIndexAt(size_t position) const {
    const auto& chunks = rep_->chunks;
    auto found = std::upper_bound(chunks.begin(), chunks.end(), position,
                                  [](size_t p, const Chunk& chunk) { return p < chunk.end; });
    if (found == chunks.end()) return chunks.size() - 1;
    return static_cast<size_t>(found - chunks.begin());
}

std::u16string SharedText::string() const {
    std::u16string result;
    result.reserve(size());
    forEachChunk([&](std::u16string_view chunk) { result.append(chunk); });
    return result;
}

std::u16string SharedText::substr(size_t position, size_t length) const {
    std::u16string result;
    if (position >= size()) return result;
    length = std::min(length, size() - position);
    result.reserve(length);
    // Only the first chunk is entered partway; after it, position + result.size() equals the next
    // chunk's start, so from is 0.
    for (size_t index = chunkIndexAt(position); result.size() < length; ++index) {
        const auto& chunk = rep_->chunks[index];
        size_t from = position + result.size() - chunkStart(index);
        result.append(std::u16string_view(*chunk.text).substr(from, length - result.size()));
    }
    return result;
}

// position must be below size(), which also rules out the empty text whose rep_ is null.
char16_t SharedText::operator[](size_t position) const {
    size_t index = chunkIndexAt(position);
    return (*rep_->chunks[index].text)[position - chunkStart(index)];
}

SharedText SharedText::replacing(size_t location, size_t length, std::u16string_view replacement) const {
    // Clamping turns a location past the end into an append and stops an overlong length at the
    // end: in a 10-unit text, (8, 5) becomes (8, 2).
    location = std::min(location, size());
    length = std::min(length, size() - location);
    if (length == 0 && replacement.empty()) return *this;
    if (!rep_) return SharedText(replacement);
    if (length == size()) return SharedText(replacement);

    const auto& chunks = rep_->chunks;
    // The chunks the edit touches, widened by a neighbour when what is left of them would be small.
    size_t first = chunkIndexAt(location);
    size_t last = length > 0 ? chunkIndexAt(location + length - 1) : first;
    // This is the size the rebuilt stretch will have. Deleting 3000 units inside one 4096-unit
    // chunk leaves 1096, which is above chunkUnits / 4 = 1024, so no neighbour joins. Deleting
    // 3100 leaves 996, so the next chunk joins, or the previous one if this is the last chunk.
    const size_t middleLength = (chunks[last].end - chunkStart(first)) - length + replacement.size();
    if (middleLength < chunkUnits / 4) {
        if (last + 1 < chunks.size()) ++last;
        else if (first > 0) --first;
    }

    const size_t start = chunkStart(first);
    const size_t stop = chunks[last].end;
    // The touched chunks' units in [from, to) of the whole text.
    auto appendUnits = [&](std::u16string& into, size_t from, size_t to) {
        for (size_t index = first; index <= last && from < to; ++index) {
            const size_t chunkFrom = chunkStart(index);
            if (chunks[index].end <= from) continue;
            const size_t end = std::min(to, chunks[index].end);
            into.append(std::u16string_view(*chunks[index].text).substr(from - chunkFrom, end - from));
            from = end;
        }
    };
    std::u16string middle;
    middle.reserve(stop - start - length + replacement.size());
    // The middle is built from the old units up to the edit, then the replacement, then the old
    // units after the removed stretch up to stop.
    appendUnits(middle, start, location);
    middle.append(replacement);
    appendUnits(middle, location + length, stop);

    auto rep = std::make_shared<Rep>();
    rep->chunks.reserve(chunks.size() + middle.size() / chunkUnits + 1);
    rep->chunks.assign(chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(first));
    appendPieces(rep->chunks, middle);
    // Later chunks keep their strings, and only their ends move by the change in length: replacing
    // 10 units with 3 gives a shift of -7.
    const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(replacement.size()) - static_cast<std::ptrdiff_t>(length);
    for (size_t index = last + 1; index < chunks.size(); ++index)
        rep->chunks.push_back({chunks[index].text, static_cast<size_t>(static_cast<std::ptrdiff_t>(chunks[index].end) + shift)});
    rep->size = static_cast<size_t>(static_cast<std::ptrdiff_t>(size()) + shift);
    SharedText result;
    if (rep->size > 0) result.rep_ = std::move(rep);
    return result;
}

SharedText SharedText::appending(const SharedText& other, size_t from, size_t to) const {
    to = std::min(to, other.size());
    if (from >= to) return *this;
    if (empty() && from == 0 && to == other.size()) return other;
    auto rep = std::make_shared<Rep>();
    rep->chunks.reserve(chunkCount() + (to - from) / chunkUnits + 2);
    if (rep_) rep->chunks = rep_->chunks;
    size_t offset = size();
    for (size_t index = other.chunkIndexAt(from); from < to; ++index) {
        const auto& chunk = other.rep_->chunks[index];
        const size_t chunkFrom = other.chunkStart(index);
        const size_t end = std::min(to, chunk.end);
        // A chunk covered whole is shared, with only its end rebased; a partial chunk at either
        // edge is copied. Appending [100, 9000) of a text with ends 4096, 8192, 9000 copies 3996
        // units, then shares the second and third chunks.
        if (from == chunkFrom && end == chunk.end) {
            rep->chunks.push_back({chunk.text, offset + (end - from)});
        } else {
            appendPieces(rep->chunks, std::u16string_view(*chunk.text).substr(from - chunkFrom, end - from));
        }
        offset += end - from;
        from = end;
    }
    rep->size = offset;
    SharedText result;
    result.rep_ = std::move(rep);
    return result;
}

size_t SharedText::commonPrefix(const SharedText& other) const {
    const size_t limit = std::min(size(), other.size());
    if (limit == 0) return 0;
    // The same Rep means the same text, so the whole length matches without reading it.
    if (rep_ == other.rep_) return limit;
    const auto& a = rep_->chunks;
    const auto& b = other.rep_->chunks;
    size_t ai = 0, bi = 0, aOffset = 0, bOffset = 0, position = 0;
    while (position < limit) {
        const std::u16string& aText = *a[ai].text;
        const std::u16string& bText = *b[bi].text;
        const size_t n = std::min({aText.size() - aOffset, bText.size() - bOffset, limit - position});
        // The same chunk at the same place in both: equal without reading it.
        if (!(&aText == &bText && aOffset == bOffset) &&
            std::memcmp(aText.data() + aOffset, bText.data() + bOffset, n * sizeof(char16_t)) != 0) {
            // memcmp only says the run differs somewhere inside n; mismatch finds the first
            // differing unit.
            auto at = std::mismatch(aText.begin() + static_cast<std::ptrdiff_t>(aOffset),
                                    aText.begin() + static_cast<std::ptrdiff_t>(aOffset + n),
                                    bText.begin() + static_cast<std::ptrdiff_t>(bOffset));
            return position + static_cast<size_t>(at.first - (aText.begin() + static_cast<std::ptrdiff_t>(aOffset)));
        }
        position += n;
        aOffset += n;
        bOffset += n;
        // A cursor moves to the next chunk only after using up its current one. The loop stops at
        // limit before an index can run past its list.
        if (aOffset == aText.size()) ++ai, aOffset = 0;
        if (bOffset == bText.size()) ++bi, bOffset = 0;
    }
    return position;
}

size_t SharedText::commonSuffix(const SharedText& other, size_t limit) const {
    limit = std::min({limit, size(), other.size()});
    if (limit == 0) return 0;
    if (rep_ == other.rep_) return limit;
    const auto& a = rep_->chunks;
    const auto& b = other.rep_->chunks;
    // Cursors walk backwards: a chunk index and how many of its units lie before the cursor.
    size_t ai = a.size() - 1, bi = b.size() - 1;
    size_t aLeft = a[ai].text->size(), bLeft = b[bi].text->size(), count = 0;
    while (count < limit) {
        const std::u16string& aText = *a[ai].text;
        const std::u16string& bText = *b[bi].text;
        const size_t n = std::min({aLeft, bLeft, limit - count});
        // The same chunk object with the same count before the cursor means the same units.
        // Otherwise memcmp checks the n units just before each cursor, and on a difference the
        // inner loop counts the matching units backwards.
        if (!(&aText == &bText && aLeft == bLeft) &&
            std::memcmp(aText.data() + aLeft - n, bText.data() + bLeft - n, n * sizeof(char16_t)) != 0) {
            size_t same = 0;
            while (same < n && aText[aLeft - 1 - same] == bText[bLeft - 1 - same]) ++same;
            return count + same;
        }
        count += n;
        aLeft -= n;
        bLeft -= n;
        // At chunk 0 the cursor stays put; that happens only when count has reached the shorter
        // size and the loop is about to end.
        if (aLeft == 0 && ai > 0) aLeft = a[--ai].text->size();
        if (bLeft == 0 && bi > 0) bLeft = b[--bi].text->size();
    }
    return count;
}

bool operator==(const SharedText& a, const SharedText& b) {
    return a.size() == b.size() && a.commonPrefix(b) == a.size();
}

bool operator==(const SharedText& a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    size_t position = 0;
    bool same = true;
    a.forEachChunk([&](std::u16string_view chunk) {
        if (same) same = std::memcmp(chunk.data(), b.data() + position, chunk.size() * sizeof(char16_t)) == 0;
        position += chunk.size();
    });
    return same;
}

bool SharedText::canonicallyEquivalent(const SharedText& a, const SharedText& b) {
    if (a == b) return true;
    // As TextUtilities does for two strings: only the stretch between the common start and end
    // is normalized, cut back to points that normalization cannot reach across; here the common
    // start and end of two versions of a page are found mostly by skipping their shared chunks.
    size_t prefix = a.commonPrefix(b);
    // The suffix may use only what the prefix leaves of the shorter text: with sizes 10 and 12 and
    // a prefix of 7, the suffix is at most 3.
    size_t suffix = a.commonSuffix(b, std::min(a.size(), b.size()) - prefix);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* normalizer = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return TextUtilities::canonicallyEquivalent(a.string(), b.string());
    // The start and end of a text always count as boundaries. The trail half of a pair never does,
    // and any other position counts when its code point never composes with what precedes it.
    auto boundaryBefore = [normalizer](const SharedText& text, size_t i) {
        if (i == 0 || i >= text.size()) return true;
        const char16_t unit = text[i];
        if (U16_IS_TRAIL(unit) && U16_IS_LEAD(text[i - 1])) return false;  // inside a pair
        UChar32 c = unit;
        if (U16_IS_LEAD(unit) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) c = U16_GET_SUPPLEMENTARY(unit, text[i + 1]);
        return static_cast<bool>(unorm2_hasBoundaryBefore(normalizer, c));
    };
    while (prefix > 0 && !(boundaryBefore(a, prefix) && boundaryBefore(b, prefix))) --prefix;
    while (suffix > 0 && !(boundaryBefore(a, a.size() - suffix) && boundaryBefore(b, b.size() - suffix))) --suffix;
    // Both cuts move back until each text has a boundary there, so nothing that could compose
    // across a cut stays outside. Only the stretch between the cuts is copied out and normalized.
    return TextUtilities::canonicallyEquivalent(a.substr(prefix, a.size() - suffix - prefix),
                                                b.substr(prefix, b.size() - suffix - prefix));
}

} // namespace tarnwick
