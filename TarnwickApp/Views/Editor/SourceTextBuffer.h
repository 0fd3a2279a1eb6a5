#pragma once
#include "TarnwickCore/Syntax/SourceLineIndex.h"
#include "TarnwickCore/Text/SharedText.h"

#include <gtkmm/textbuffer.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// An edit that was held back before it reached the text: the UTF-16 range it replaces and the
// text it puts there (absent for a plain deletion).
struct HeldTextEdit {
    int64_t location = 0;
    int64_t length = 0;
    std::optional<std::u16string> replacement;
    friend bool operator==(const HeldTextEdit&, const HeldTextEdit&) = default;
};

// The editor's text buffer. Gtk::TextBuffer counts characters; every model counts UTF-16 code
// units. Reading the whole buffer back per keystroke is far too slow on a large page, so this
// buffer keeps its text as a shared UTF-16 text in step with every insertion and deletion (an
// edit copies a chunk, and the text is the very one the editor hands to its owner), together with
// the character offsets of the few characters above U+FFFF (for exact offset conversion) and the
// line-feed line starts (for line and column without a scan).
//
// It also holds back user edits that the owner wants confirmed first: a deletion that
// `editNeedsConfirmation` flags stops before it happens, together with the rest of its user
// action (a paste or typing over a selection), and reaches `onEditHeld` as one edit.
class SourceTextBuffer : public Gtk::TextBuffer {
public:
    static Glib::RefPtr<SourceTextBuffer> create();

    // The exact text, in UTF-16; after a replacement it shares the given text's storage.
    const SharedText& sharedText() const { return shared_; }
    // The same as one string, made on each call: for whole-text work on a user's command.
    std::u16string text() const { return shared_.string(); }
    int64_t utf16Length() const { return static_cast<int64_t>(shared_.size()); }
    // Takes over the storage of a text equal to this one, so later comparisons with it skip
    // the shared chunks.
    void adoptEqualText(const SharedText& text) { shared_ = text; }

    // Replaces the whole text without reporting a typed edit, without the confirmation check and
    // without an undo step (the undo history is dropped: it referred to the old text).
    void replaceAllText(const SharedText& text);
    // The same, changing only what differs from the current text: the longest common start and
    // end stay in place, so the lines around the change keep their layout and the view does not
    // move. With `asUndoStep` the change is one step of the undo history (a change the window
    // makes to the text, undone and redone like one typed); without, the history is dropped.
    // Returns the changed range in UTF-16 units: where it starts, and where it ended in the old
    // text and ends in the new one.
    struct ChangedRange {
        int64_t start = 0;
        int64_t oldEnd = 0;
        int64_t newEnd = 0;
    };
    ChangedRange replaceChangedText(const SharedText& text, bool asUndoStep = false);
    // The same for a text too long to set in one turn of the main loop: `startFilling` empties
    // the buffer for a text of `utf16Length` units, each `appendFilling` adds the next piece,
    // `source`'s units in [from, to), at the end; the copy shares the source's chunks instead of
    // copying them. Nothing is reported as an edit and no undo step is made.
    // Until `finishFilling`, the buffer takes no edit but the pieces: half a text is not the
    // document.
    void startFilling(size_t utf16Length);
    void appendFilling(const SharedText& source, size_t from, size_t to);
    void finishFilling();
    // Takes up to `characters` characters off the end, reported as nothing; true once empty. A
    // buffer no view shows any more is emptied this way, a piece at a time.
    bool dropTextFromEnd(int characters);
    bool isFilling() const { return filling_; }

    // Offset conversions. Out-of-range input is clamped; a UTF-16 offset inside a surrogate
    // pair resolves to the start of its character.
    int64_t utf16Offset(const Gtk::TextBuffer::const_iterator& iter) const;
    int64_t utf16OffsetForCharacterOffset(int64_t characterOffset) const;
    int64_t characterOffsetForUTF16Offset(int64_t utf16Offset) const;
    Gtk::TextBuffer::iterator iterAtUTF16Offset(int64_t utf16Offset);

    // Line-feed lines: line starts in UTF-16 offsets, beginning with 0, one more after every LF.
    const SourceLineIndex& lineIndex() const { return lineIndex_; }
    const std::vector<std::ptrdiff_t>& lineStarts() const { return lineIndex_.lineStarts; }
    // 0-based index of the line that holds `offset` (first start greater than it, minus one).
    int64_t lineIndexContaining(int64_t offset) const;

    // Whether an edit needs the user's confirmation; the replacement pointer is null while the
    // replacement is not known yet (a deletion that may be followed by an insertion).
    std::function<bool(int64_t location, int64_t length, const std::u16string* replacement)> editNeedsConfirmation;
    // Receives an edit that was held back.
    std::function<void(const HeldTextEdit&)> onEditHeld;
    // Applies a held edit as one user action, without asking again.
    void applyHeldEdit(const HeldTextEdit& edit);

    // Right after an insertion, with the inserted characters (before signal_text_edited).
    std::function<void(const Gtk::TextBuffer::iterator& start, const Gtk::TextBuffer::iterator& end)> onInserted;
    // Right after a deletion, at the place the text was taken from (before signal_text_edited).
    std::function<void(const Gtk::TextBuffer::iterator& at)> onErased;

    // After every change of the text other than replaceAllText: typing, pasting, undo, redo.
    sigc::signal<void()>& signal_text_edited() { return textEdited_; }

protected:
    SourceTextBuffer();
    ~SourceTextBuffer() override;

    void on_insert(Gtk::TextBuffer::iterator& pos, const Glib::ustring& text, int bytes) override;
    void on_erase(Gtk::TextBuffer::iterator& rangeStart, Gtk::TextBuffer::iterator& rangeEnd) override;
    void on_begin_user_action() override;
    void on_end_user_action() override;
    void on_undo() override;
    void on_redo() override;

private:
    bool checksEdits() const;
    void mirrorInsert(int64_t characterOffset, std::string_view utf8);
    void mirrorErase(int64_t characterStart, int64_t characterEnd);
    void decideHeldEdit(const HeldTextEdit& edit);
    bool decidePendingHeldEdit();

    SharedText shared_;
    std::vector<int64_t> astralCharacterOffsets_;  // sorted
    SourceLineIndex lineIndex_;  // kept in step with every edit

    bool inUserAction_ = false;
    bool inHistoryAction_ = false;
    bool replacingAll_ = false;
    bool filling_ = false;
    // The UTF-16 form of a whole text being put in, while it goes in.
    std::optional<std::u16string_view> knownInsert_;
    // The stretch of a shared text a piece of a fill puts in, while it goes in.
    struct FillingStretch {
        const SharedText* source = nullptr;
        size_t from = 0, to = 0;
    };
    std::optional<FillingStretch> fillingStretch_;
    bool applyingHeldEdit_ = false;
    std::optional<HeldTextEdit> held_;
    // A held deletion whose insertion may still follow in this turn of the main loop: the text
    // view types over a selection in two user actions, the deletion first, then the insertion.
    std::optional<HeldTextEdit> pendingHeld_;
    sigc::connection pendingHeldDecision_;
    sigc::signal<void()> textEdited_;
};

} // namespace tarnwick
