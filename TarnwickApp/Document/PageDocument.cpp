/*
 * Applies each change to a page's text through its edit session and keeps the undo history newest
 * first, capped at undoHistoryLimit entries. Every change that replaces the current text pushes
 * the replaced text through recordUndoSnapshot, so one undo brings it back.
 */
#include "TarnwickApp/Document/PageDocument.h"

#include <algorithm>

namespace tarnwick {

bool PageDocument::acceptEdit(SharedText text) {
    // An identical text adds no snapshot and reports no change.
    if (session_.currentText() == text) return false;
    recordUndoSnapshot(session_.exchangeCurrentText(std::move(text)));
    return true;
}

void PageDocument::recordUndoSnapshot(SharedText text) {
    // Never twice the same text on top; older entries may repeat it.
    if (!history_.empty() && history_.front().previewText() == text) return;
    history_.insert(history_.begin(), PageUndoSnapshot(std::move(text)));
    // With the limit of 5, a sixth snapshot drops the oldest, leaving five.
    if (history_.size() > undoHistoryLimit) history_.erase(history_.begin() + undoHistoryLimit, history_.end());
}

std::optional<SharedText> PageDocument::undo(const std::optional<UUID>& id) {
    if (history_.empty()) return std::nullopt;
    auto found = history_.begin();
    if (id) {
        found = std::ranges::find_if(history_, [&](const auto& snapshot) { return snapshot.id() == *id; });
        // An unknown id leaves both the history and the text untouched.
        if (found == history_.end()) return std::nullopt;
    }
    SharedText restored = found->previewText();
    history_.erase(found);
    // The replaced text is never lost: undoing twice with the button returns to it.
    if (!(session_.currentText() == restored)) history_.insert(history_.begin(), PageUndoSnapshot(session_.currentText()));
    if (history_.size() > undoHistoryLimit) history_.erase(history_.begin() + undoHistoryLimit, history_.end());
    session_.updateCurrentText(restored);
    return restored;
}

void PageDocument::revertToOpenedBaseline() {
    if (!(session_.currentText() == session_.openedBaselineText())) recordUndoSnapshot(session_.currentText());
    session_.revertToOpenedBaseline();
    // The opened text was already written to the file, so it also counts as saved.
    session_.markAutosaved();
}

void PageDocument::takeDiskText(SharedText text) {
    if (!(session_.currentText() == text)) recordUndoSnapshot(session_.exchangeCurrentText(text));
    // The file's text is on disk now, so it becomes the saved text and the conflict is cleared.
    session_.setLastAutosavedText(std::move(text));
    conflict_ = FileConflict::none;
}

void PageDocument::discardUnsavedChanges() {
    recordUndoSnapshot(session_.currentText());
    session_.updateCurrentText(session_.lastAutosavedText());
}

} // namespace tarnwick
