#pragma once
#include "TarnwickApp/Kit/EmptyState.h"
#include "TarnwickApp/Kit/WrappingLabel.h"
#include "TarnwickApp/Views/Editor/DiffReviewSheet.h"
#include "TarnwickApp/Views/Editor/SourceEditorView.h"
#include "TarnwickApp/Document/PageUndoSnapshot.h"
#include "TarnwickCore/Site/EditableDocument.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popover.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One entry of the undo menu. The pane needs a snapshot's identity and title, not its text:
// copying and comparing whole page texts on every keystroke would cost more than the keystroke.
struct UndoHistoryItem {
    UUID id;
    std::u16string menuTitle;
    friend bool operator==(const UndoHistoryItem&, const UndoHistoryItem&) = default;
    static std::vector<UndoHistoryItem> from(const std::vector<PageUndoSnapshot>& snapshots);
};

// What the editor pane shows: plain values from the store.
struct EditorPaneModel {
    EditableDocument document;
    std::u16string editStateDescription;
    bool hasChanges = false;
    std::vector<UndoHistoryItem> undoHistory;  // newest first
    bool canFormat = false;
    bool isFormatting = false;
    bool confirmLargeEdits = true;
    bool isEditable = true;  // false while the document has no edit session
    // While the page is read in the background: how much of it has been read (0...1).
    std::optional<double> loadingFraction;
    // Why the page is shown read-only; it is then shown without colours as well.
    std::optional<std::u16string> readOnlyReason;
    bool isPreparingFormatter = false;  // the format waits for the formatter's first preparation
    // Another program changed or removed the page's file while it held text of its own: the
    // sentence that says so; the page waits for Reload or Keep Mine (Save Again when removed).
    std::optional<std::u16string> diskConflictMessage;
    bool diskConflictCanReload = false;  // not when the page's name is now a link
    bool diskConflictIsRemoval = false;
    // The page's document (see PageDocument::serial); 0 while it has none. The same one under
    // another path is the page followed to a new name: the editor keeps its place.
    std::uint64_t documentSerial = 0;
};

// What the pane does: each closure ends in one store operation.
struct EditorPaneActions {
    // The diff of this moment, taken on the main thread and made off it by the diff sheet.
    std::function<UnifiedDiff::Work()> diffWork;
    std::function<void()> revertAction;
    std::function<bool(std::optional<UUID>)> undoAction;  // none: the newest snapshot
    std::function<void()> formatAction;
    std::function<void()> reloadFromDiskAction;  // the file's text becomes the page's
    std::function<void()> keepMineAction;        // the page's text is written over the file
};

// The placeholder card over an empty document; it takes no input, clicks reach the editor.
class EmptyPageEditorState : public Gtk::Box {
public:
    explicit EmptyPageEditorState(const EditableDocument& document);
    std::string titleText() const { return parts_.title->get_text(); }
    Gtk::Label& titleLabel() { return *parts_.title; }
    Gtk::Label& messageLabel() { return *parts_.message; }

private:
    EmptyState::Parts parts_;
};

// The editor column: a header of controls (file, caret position and edit state, line jump,
// format, undo with its history, diff review, revert) above the document's source editor.
class EditorPane : public Gtk::Box {
public:
    EditorPane(EditorPaneModel model, EditorPaneActions actions, SourceEditorTextBinding text,
               SourceEditorCommandBinding editorCommand);
    ~EditorPane() override;

    // New values from the store; also brings the editor in step with the text and command.
    void update(EditorPaneModel model);

    // A line number as the jump accepts it: an optional sign and ASCII digits that fit a signed
    // 64-bit integer; nothing else, no white space.
    static std::optional<std::ptrdiff_t> parseLineNumber(std::u16string_view text);
    void jumpToLine();
    void showDiff();

    SourceEditorView& editor() { return *editor_; }
    const SourceEditorStatus& editorStatus() const { return editorStatus_; }
    const EditorPaneModel& model() const { return model_; }
    Gtk::Entry& lineField() { return lineField_; }
    Gtk::Button& jumpButton() { return jumpButton_; }
    Gtk::Button& formatButton() { return formatButton_; }
    Gtk::Spinner& formatProgress() { return formatSpinner_; }
    Gtk::Label& formatPreparingLabel() { return formatPreparing_; }
    Gtk::Button& undoButton() { return undoButton_; }
    Gtk::MenuButton& historyButton() { return historyButton_; }
    Gtk::Button& reviewDiffButton() { return reviewDiffButton_; }
    Gtk::Button& revertButton() { return revertButton_; }
    Gtk::Label& fileTitleLabel() { return fileTitle_; }
    Gtk::Label& locationLabel() { return locationLabel_; }
    Gtk::Label& editStateLabel() { return editStateLabel_; }
    WrappingLabel& noticeLabel() { return noticeLabel_; }
    Gtk::Button& reloadFromDiskButton() { return reloadFromDisk_; }
    Gtk::Button& keepMineButton() { return keepMine_; }
    Gtk::ProgressBar& loadingBar() { return loadingBar_; }
    Gtk::Widget& lineJumpGroup();
    std::vector<Gtk::Button*> historyItems();
    EmptyPageEditorState* emptyState() { return emptyState_; }
    // The whole edit state, shown on hovering it, while the header has no room for all of it.
    std::optional<std::string> editStateHelp();
    DiffReviewSheet* diffSheet() { return diffSheet_.get(); }

private:
    void buildHeader();
    void refreshHeader();
    void refreshEmptyState();
    void refreshNotice();
    SourceEditorView::Configuration editorConfiguration() const;
    void rebuildHistoryMenu();
    void setStatus(const SourceEditorStatus& status);
    void resetForDocument();
    void focusEditor();
    void releaseDiffSheet();

    EditorPaneModel model_;
    EditorPaneActions actions_;
    SourceEditorTextBinding text_;
    SourceEditorCommandBinding command_;
    SourceEditorStatus editorStatus_;
    bool isShowingDiff_ = false;
    bool focusEditorOnClose_ = false;  // an item of the undo menu changed the text

    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 8};
    // A line under the header: the progress of reading a large page, or why it is read-only.
    Gtk::Box notice_{Gtk::Orientation::HORIZONTAL, 8};
    WrappingLabel noticeLabel_;
    Gtk::ProgressBar loadingBar_;
    Gtk::Button reloadFromDisk_;
    Gtk::Button keepMine_;
    Gtk::Box fileLabel_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Image fileIcon_;
    Gtk::Label fileTitle_;
    Gtk::Label filePath_;
    Gtk::Box location_{Gtk::Orientation::VERTICAL, 1};
    Gtk::Label locationLabel_;
    Gtk::Label editStateLabel_;
    Gtk::Entry lineField_;
    Gtk::Button jumpButton_;
    Gtk::Box jumpRow_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Stack formatControl_;  // the Format button, or the progress in its place
    Gtk::Button formatButton_;
    Gtk::Image formatIcon_;
    Gtk::Spinner formatSpinner_;
    Gtk::Label formatPreparing_;  // beside the spinner while the formatter is prepared
    Gtk::Box undoGroup_{Gtk::Orientation::HORIZONTAL, 0};
    Gtk::Button undoButton_;
    Gtk::MenuButton historyButton_;
    Gtk::Popover historyPopover_;
    Gtk::Box historyList_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Button reviewDiffButton_;
    Gtk::Button revertButton_;
    Gtk::Overlay body_;
    SourceEditorView* editor_ = nullptr;
    EmptyPageEditorState* emptyState_ = nullptr;
    std::unique_ptr<DiffReviewSheet> diffSheet_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarnwick
