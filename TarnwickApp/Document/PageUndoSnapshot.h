#pragma once
#include "TarnwickCore/Text/SharedText.h"
#include "TarnwickCore/Text/UUID.h"

#include <chrono>
#include <string>

namespace tarnwick {

// One entry of a document's undo history: the whole text as it was before an accepted change.
// It shares its storage with the document's other texts, so it costs the chunks that differ.
class PageUndoSnapshot {
public:
    // A fresh identity, made now.
    explicit PageUndoSnapshot(SharedText previewText);
    PageUndoSnapshot(UUID id, SharedText previewText, std::chrono::system_clock::time_point createdAt)
        : id_(id), previewText_(std::move(previewText)), createdAt_(createdAt) {}

    const UUID& id() const { return id_; }
    const SharedText& previewText() const { return previewText_; }
    std::chrono::system_clock::time_point createdAt() const { return createdAt_; }

    // The undo menu's title: the first non-empty line, trimmed; "Blank page" when that is
    // empty; cut to 45 characters and "..." from 49 characters on.
    std::u16string menuTitle() const;
    static std::u16string menuTitle(std::u16string_view text);


    friend bool operator==(const PageUndoSnapshot&, const PageUndoSnapshot&) = default;

private:
    static std::u16string menuTitleOfSharedText(const SharedText& text);

    UUID id_;
    SharedText previewText_;
    std::chrono::system_clock::time_point createdAt_;
};

} // namespace tarnwick
