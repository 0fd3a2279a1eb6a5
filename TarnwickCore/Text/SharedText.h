#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// An immutable UTF-16 text kept in chunks of a few KB that copies of it share. Copying a text is
// one reference count; an edit makes a new text that shares every chunk but the one or two it
// touches; comparing two texts that share chunks skips the shared ones. So the text of a page, its
// baselines and its undo snapshots cost one page's memory plus the chunks that differ, and a
// keystroke on a large page copies a few KB instead of the page.
//
// The whole text is made into one string only where something needs it contiguous (a save, a
// diff, an analysis, a search), preferably off the main thread.
class SharedText {
public:
    // Chunks are cut to this many code units; an edit leaves chunks between a quarter of it and
    // twice it (a text shorter than that is one chunk).
    static constexpr size_t chunkUnits = 4096;

    SharedText() = default;
    SharedText(std::u16string_view text);
    SharedText(const std::u16string& text) : SharedText(std::u16string_view(text)) {}
    SharedText(const char16_t* text) : SharedText(std::u16string_view(text)) {}

    size_t size() const { return rep_ ? rep_->size : 0; }
    bool empty() const { return size() == 0; }

    // The whole text, or a stretch of it (clamped to the text), as one string.
    std::u16string string() const;
    std::u16string substr(size_t position, size_t length = std::u16string::npos) const;
    // The code unit at `position` (< size()).
    char16_t operator[](size_t position) const;

    // A new text with `length` units from `location` replaced (both clamped to the text).
    SharedText replacing(size_t location, size_t length, std::u16string_view replacement) const;

    // A new text with `other`'s units in [from, to) (clamped to it) added at the end. The chunks
    // that stretch holds whole are shared, not copied: a long text is put together piece by piece
    // at the cost of its chunk list.
    SharedText appending(const SharedText& other, size_t from, size_t to) const;

    // The same storage: a copy of the same text, or both empty. Equal texts need not share it.
    bool sharesStorageWith(const SharedText& other) const { return rep_ == other.rep_ || (empty() && other.empty()); }

    // How many leading / trailing units the two texts have in common (the suffix is counted
    // within what the prefix leaves of the shorter text). Shared chunks are skipped unread.
    size_t commonPrefix(const SharedText& other) const;
    size_t commonSuffix(const SharedText& other, size_t limit = std::u16string::npos) const;

    // Calls `visit(std::u16string_view)` for each chunk, in order.
    template <typename Visit>
    void forEachChunk(Visit&& visit) const {
        if (!rep_) return;
        for (const auto& chunk : rep_->chunks) visit(std::u16string_view(*chunk.text));
    }
    size_t chunkCount() const { return rep_ ? rep_->chunks.size() : 0; }

    // Exact code-unit equality.
    friend bool operator==(const SharedText& a, const SharedText& b);
    friend bool operator==(const SharedText& a, std::u16string_view b);
    friend bool operator==(const SharedText& a, const std::u16string& b) { return a == std::u16string_view(b); }
    friend bool operator==(const SharedText& a, const char16_t* b) { return a == std::u16string_view(b); }

    // Canonically equivalent Unicode texts (NFC of both equal); only the stretch between the
    // common start and end is normalized.
    static bool canonicallyEquivalent(const SharedText& a, const SharedText& b);

private:
    struct Chunk {
        std::shared_ptr<const std::u16string> text;
        size_t end = 0;  // offset just past this chunk in the whole text
    };
    struct Rep {
        std::vector<Chunk> chunks;
        size_t size = 0;
    };

    static void appendPieces(std::vector<Chunk>& chunks, std::u16string_view text);
    size_t chunkIndexAt(size_t position) const;
    size_t chunkStart(size_t index) const { return index == 0 ? 0 : rep_->chunks[index - 1].end; }

    std::shared_ptr<const Rep> rep_;
};

} // namespace tarnwick
