#include "TarnwickApp/Views/Editor/SourceTextBuffer.h"

#include "TarnwickCore/Text/UTF8.h"

#include <glibmm/main.h>

#include <algorithm>

namespace tarnwick {

namespace {

bool isWellFormedUTF16(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if ((unit & 0xF800) != 0xD800) continue;
        if ((unit & 0xFC00) != 0xD800 || i + 1 >= text.size() || (text[i + 1] & 0xFC00) != 0xDC00) return false;
        ++i;
    }
    return true;
}

bool isLeadSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

} // namespace

SourceTextBuffer::SourceTextBuffer() : Glib::ObjectBase("TarnwickSourceTextBuffer"), Gtk::TextBuffer() {}

SourceTextBuffer::~SourceTextBuffer() { pendingHeldDecision_.disconnect(); }

Glib::RefPtr<SourceTextBuffer> SourceTextBuffer::create() {
    return Glib::make_refptr_for_instance<SourceTextBuffer>(new SourceTextBuffer());
}

void SourceTextBuffer::replaceAllText(const SharedText& text) {
    // A held edit referred to the text being replaced.
    pendingHeldDecision_.disconnect();
    pendingHeld_.reset();
    filling_ = false;
    replacingAll_ = true;
    const std::u16string whole = text.string();
    knownInsert_ = whole;
    begin_irreversible_action();
    set_text(u8(whole));
    end_irreversible_action();
    knownInsert_.reset();
    replacingAll_ = false;
    // The buffer holds what UTF-8 can carry (a lone surrogate became U+FFFD); the text follows
    // the buffer, so conversions stay exact, and shares the given text's storage when equal.
    if (shared_ == text) shared_ = text;
}

SourceTextBuffer::ChangedRange SourceTextBuffer::replaceChangedText(const SharedText& text, bool asUndoStep) {
    const SharedText& old = shared_;
    const size_t shorter = std::min(old.size(), text.size());
    // Found on the shared texts: the chunks both share are skipped unread.
    size_t prefix = shared_.commonPrefix(text);
    size_t suffix = shared_.commonSuffix(text, shorter - prefix);
    // Never split a surrogate pair: the buffer holds whole characters.
    if (prefix > 0 && isLeadSurrogate(old[prefix - 1])) --prefix;
    if (suffix > 0 && suffix < old.size() && isLeadSurrogate(old[old.size() - suffix - 1])) --suffix;
    ChangedRange range{static_cast<int64_t>(prefix), static_cast<int64_t>(old.size() - suffix),
                       static_cast<int64_t>(text.size() - suffix)};
    if (range.start == range.oldEnd && range.start == range.newEnd) {
        shared_ = text;
        return range;
    }

    pendingHeldDecision_.disconnect();
    pendingHeld_.reset();
    replacingAll_ = true;
    // One user action is one step of GTK's undo history: undone, it is an edit like any other.
    if (asUndoStep) begin_user_action();
    else begin_irreversible_action();
    auto at = erase(iterAtUTF16Offset(range.start), iterAtUTF16Offset(range.oldEnd));
    const std::u16string inserted = text.substr(prefix, static_cast<size_t>(range.newEnd - range.start));
    if (!inserted.empty()) insert(at, u8(inserted));
    if (asUndoStep) end_user_action();
    else end_irreversible_action();
    replacingAll_ = false;
    // A lone surrogate went in as U+FFFD: then the text keeps following the buffer instead.
    if (isWellFormedUTF16(inserted)) shared_ = text;
    return range;
}

void SourceTextBuffer::startFilling(size_t) {
    replaceAllText(u"");
    filling_ = true;
}

void SourceTextBuffer::finishFilling() { filling_ = false; }

void SourceTextBuffer::appendFilling(const SharedText& source, size_t from, size_t to) {
    to = std::min(to, source.size());
    if (from >= to) return;
    // Encoded straight from the source's chunks (which hold whole characters), with no UTF-16
    // copy of the piece on the way.
    std::string utf8;
    utf8.reserve((to - from) * 3);
    size_t offset = 0;
    source.forEachChunk([&](std::u16string_view chunk) {
        const size_t chunkFrom = offset;
        offset += chunk.size();
        if (offset <= from || chunkFrom >= to) return;
        const size_t a = std::max(from, chunkFrom), b = std::min(to, offset);
        utf8 += u8(chunk.substr(a - chunkFrom, b - a));
    });
    replacingAll_ = true;
    fillingStretch_ = FillingStretch{&source, from, to};
    begin_irreversible_action();
    auto end = this->end();
    insert(end, utf8);
    end_irreversible_action();
    fillingStretch_.reset();
    replacingAll_ = false;
}

bool SourceTextBuffer::dropTextFromEnd(int characters) {
    const int count = get_char_count();
    if (count == 0) return true;
    pendingHeldDecision_.disconnect();
    pendingHeld_.reset();
    replacingAll_ = true;
    begin_irreversible_action();
    erase(get_iter_at_offset(std::max(0, count - std::max(characters, 1))), this->end());
    end_irreversible_action();
    replacingAll_ = false;
    return get_char_count() == 0;
}

int64_t SourceTextBuffer::utf16OffsetForCharacterOffset(int64_t characterOffset) const {
    if (characterOffset <= 0) return 0;
    auto before = std::lower_bound(astralCharacterOffsets_.begin(), astralCharacterOffsets_.end(), characterOffset);
    int64_t result = characterOffset + (before - astralCharacterOffsets_.begin());
    return std::min(result, utf16Length());
}

int64_t SourceTextBuffer::characterOffsetForUTF16Offset(int64_t utf16Offset) const {
    utf16Offset = std::clamp<int64_t>(utf16Offset, 0, utf16Length());
    // The k-th astral character (0-based) starts at UTF-16 offset astral[k] + k; count those that
    // start before the offset. Each of them takes one unit more than one character.
    const auto& a = astralCharacterOffsets_;
    int64_t lo = 0, hi = static_cast<int64_t>(a.size());
    while (lo < hi) {
        int64_t mid = (lo + hi) / 2;
        if (a[static_cast<size_t>(mid)] + mid < utf16Offset) lo = mid + 1;
        else hi = mid;
    }
    return utf16Offset - lo;
}

int64_t SourceTextBuffer::utf16Offset(const Gtk::TextBuffer::const_iterator& iter) const {
    return utf16OffsetForCharacterOffset(iter.get_offset());
}

Gtk::TextBuffer::iterator SourceTextBuffer::iterAtUTF16Offset(int64_t offset) {
    return get_iter_at_offset(static_cast<int>(characterOffsetForUTF16Offset(offset)));
}

int64_t SourceTextBuffer::lineIndexContaining(int64_t offset) const {
    auto after = std::upper_bound(lineIndex_.lineStarts.begin(), lineIndex_.lineStarts.end(), offset);
    return std::max<int64_t>(0, (after - lineIndex_.lineStarts.begin()) - 1);
}

bool SourceTextBuffer::checksEdits() const {
    return editNeedsConfirmation && !replacingAll_ && !applyingHeldEdit_ && !inHistoryAction_;
}

void SourceTextBuffer::on_insert(Gtk::TextBuffer::iterator& pos, const Glib::ustring& text, int bytes) {
    HeldTextEdit* joining = held_ ? &*held_ : nullptr;
    if (!joining && pendingHeld_ && !replacingAll_ && !applyingHeldEdit_) joining = &*pendingHeld_;
    if (joining) {
        // The deletion was held back; its insertion joins it.
        if (!joining->replacement) joining->replacement.emplace();
        *joining->replacement += u16(std::string_view(text.data(), static_cast<size_t>(bytes)));
        return;
    }
    // Half a text is in while it is filled in: an edit now would be an edit of the wrong text.
    if (filling_ && !replacingAll_) return;
    int64_t characterOffset = pos.get_offset();
    Gtk::TextBuffer::on_insert(pos, text, bytes);
    mirrorInsert(characterOffset, std::string_view(text.data(), static_cast<size_t>(bytes)));
    if (replacingAll_) return;
    // Tag changes leave iterators valid, so the caller's `pos` stays good.
    if (onInserted) onInserted(get_iter_at_offset(static_cast<int>(characterOffset)), pos);
    textEdited_.emit();
}

void SourceTextBuffer::on_erase(Gtk::TextBuffer::iterator& rangeStart, Gtk::TextBuffer::iterator& rangeEnd) {
    int64_t startCharacter = rangeStart.get_offset();
    int64_t endCharacter = rangeEnd.get_offset();
    if (startCharacter > endCharacter) std::swap(startCharacter, endCharacter);
    if (held_) return;
    if (filling_ && !replacingAll_) return;
    if (checksEdits()) {
        int64_t location = utf16OffsetForCharacterOffset(startCharacter);
        int64_t length = utf16OffsetForCharacterOffset(endCharacter) - location;
        if (editNeedsConfirmation(location, length, nullptr)) {
            HeldTextEdit edit{location, length, std::nullopt};
            if (inUserAction_) {
                held_ = edit;  // decided when the user action ends, with its insertion
            } else if (onEditHeld) {
                onEditHeld(edit);
            }
            return;
        }
    }
    Gtk::TextBuffer::on_erase(rangeStart, rangeEnd);
    mirrorErase(startCharacter, endCharacter);
    if (replacingAll_) return;
    if (onErased) onErased(get_iter_at_offset(static_cast<int>(startCharacter)));
    textEdited_.emit();
}

void SourceTextBuffer::on_begin_user_action() {
    inUserAction_ = true;
    Gtk::TextBuffer::on_begin_user_action();
}

void SourceTextBuffer::on_end_user_action() {
    Gtk::TextBuffer::on_end_user_action();
    inUserAction_ = false;
    if (!held_) return;
    HeldTextEdit edit = std::move(*held_);
    held_.reset();
    if (!edit.replacement && !pendingHeld_) {
        // Typing over a selection arrives as two user actions; decide once this turn is over.
        pendingHeld_ = std::move(edit);
        pendingHeldDecision_ = Glib::signal_idle().connect(
            sigc::mem_fun(*this, &SourceTextBuffer::decidePendingHeldEdit), Glib::PRIORITY_HIGH);
        return;
    }
    decideHeldEdit(edit);
}

bool SourceTextBuffer::decidePendingHeldEdit() {
    if (pendingHeld_) {
        HeldTextEdit edit = std::move(*pendingHeld_);
        pendingHeld_.reset();
        decideHeldEdit(edit);
    }
    return false;
}

void SourceTextBuffer::decideHeldEdit(const HeldTextEdit& edit) {
    static const std::u16string empty;
    const std::u16string& replacement = edit.replacement ? *edit.replacement : empty;
    // Knowing the replacement may settle it (a paste of the same text over its own selection).
    if (editNeedsConfirmation && !editNeedsConfirmation(edit.location, edit.length, &replacement)) {
        applyHeldEdit(edit);
    } else if (onEditHeld) {
        onEditHeld(edit);
    }
}

void SourceTextBuffer::on_undo() {
    inHistoryAction_ = true;
    Gtk::TextBuffer::on_undo();
    inHistoryAction_ = false;
}

void SourceTextBuffer::on_redo() {
    inHistoryAction_ = true;
    Gtk::TextBuffer::on_redo();
    inHistoryAction_ = false;
}

void SourceTextBuffer::applyHeldEdit(const HeldTextEdit& edit) {
    int64_t location = std::clamp<int64_t>(edit.location, 0, utf16Length());
    int64_t length = std::clamp<int64_t>(edit.length, 0, utf16Length() - location);
    applyingHeldEdit_ = true;
    begin_user_action();
    auto start = iterAtUTF16Offset(location);
    auto end = iterAtUTF16Offset(location + length);
    auto at = erase(start, end);
    if (edit.replacement && !edit.replacement->empty()) {
        at = insert(at, u8(*edit.replacement));
    }
    place_cursor(at);
    end_user_action();
    applyingHeldEdit_ = false;
}

void SourceTextBuffer::mirrorInsert(int64_t characterOffset, std::string_view utf8) {
    // A whole text (or the next piece of one) that came in as UTF-16 is taken as it is instead of
    // decoded back from the buffer: the same units, unless it held a lone surrogate, which the
    // buffer keeps as U+FFFD.
    // A piece of a fill is read from its source's chunks, which the copy then shares.
    const int64_t at = utf16OffsetForCharacterOffset(characterOffset);
    std::u16string decoded;
    std::vector<std::u16string_view> inserted;
    const FillingStretch* stretch = nullptr;
    if (replacingAll_ && fillingStretch_ && at == utf16Length()) {
        size_t offset = 0;
        fillingStretch_->source->forEachChunk([&](std::u16string_view chunk) {
            const size_t chunkFrom = offset;
            offset += chunk.size();
            if (offset <= fillingStretch_->from || chunkFrom >= fillingStretch_->to) return;
            const size_t a = std::max(fillingStretch_->from, chunkFrom), b = std::min(fillingStretch_->to, offset);
            inserted.push_back(chunk.substr(a - chunkFrom, b - a));
        });
        stretch = &*fillingStretch_;
        if (!std::ranges::all_of(inserted, isWellFormedUTF16)) {
            inserted.clear();
            stretch = nullptr;
        }
    } else if (replacingAll_ && knownInsert_ && at == utf16Length() && isWellFormedUTF16(*knownInsert_)) {
        inserted.push_back(*knownInsert_);
    }
    if (inserted.empty()) {
        decoded = u16(utf8);
        inserted.push_back(decoded);
    }

    // New astral characters, line starts and the character count of the insertion.
    std::vector<int64_t> newAstral;
    std::vector<std::ptrdiff_t> newStarts;
    int64_t characters = 0;
    int64_t length = 0;
    for (std::u16string_view part : inserted) {
        for (size_t i = 0; i < part.size(); ++i) {
            if (part[i] == u'\n') newStarts.push_back(at + length + static_cast<int64_t>(i) + 1);
            if (isLeadSurrogate(part[i]) && i + 1 < part.size()) {
                newAstral.push_back(characterOffset + characters);
                ++i;
            }
            ++characters;
        }
        length += static_cast<int64_t>(part.size());
    }
    if (length == 0) return;
    auto firstAfter = std::lower_bound(astralCharacterOffsets_.begin(), astralCharacterOffsets_.end(), characterOffset);
    for (auto it = firstAfter; it != astralCharacterOffsets_.end(); ++it) *it += characters;
    astralCharacterOffsets_.insert(firstAfter, newAstral.begin(), newAstral.end());

    // Line starts: those after the insertion point move; each inserted LF adds one.
    auto lineAfter = std::upper_bound(lineIndex_.lineStarts.begin(), lineIndex_.lineStarts.end(), at);
    for (auto it = lineAfter; it != lineIndex_.lineStarts.end(); ++it) *it += length;
    lineIndex_.lineStarts.insert(lineAfter, newStarts.begin(), newStarts.end());

    if (stretch) shared_ = shared_.appending(*stretch->source, stretch->from, stretch->to);
    else if (inserted.size() == 1) shared_ = shared_.replacing(static_cast<size_t>(at), 0, inserted.front());
    lineIndex_.utf16Length = utf16Length();
}

void SourceTextBuffer::mirrorErase(int64_t characterStart, int64_t characterEnd) {
    if (characterEnd <= characterStart) return;
    int64_t start = utf16OffsetForCharacterOffset(characterStart);
    int64_t end = utf16OffsetForCharacterOffset(characterEnd);
    if (replacingAll_ && start == 0 && end == utf16Length()) {
        shared_ = SharedText();
        astralCharacterOffsets_.clear();
        lineIndex_.lineStarts.assign(1, 0);
        lineIndex_.utf16Length = 0;
        return;
    }

    auto first = std::lower_bound(astralCharacterOffsets_.begin(), astralCharacterOffsets_.end(), characterStart);
    auto last = std::lower_bound(first, astralCharacterOffsets_.end(), characterEnd);
    for (auto it = last; it != astralCharacterOffsets_.end(); ++it) *it -= (characterEnd - characterStart);
    astralCharacterOffsets_.erase(first, last);

    // A start s goes with the removed LF at s - 1 when start < s <= end.
    auto firstLine = std::upper_bound(lineIndex_.lineStarts.begin(), lineIndex_.lineStarts.end(), start);
    auto lastLine = std::upper_bound(firstLine, lineIndex_.lineStarts.end(), end);
    for (auto it = lastLine; it != lineIndex_.lineStarts.end(); ++it) *it -= (end - start);
    lineIndex_.lineStarts.erase(firstLine, lastLine);

    shared_ = shared_.replacing(static_cast<size_t>(start), static_cast<size_t>(end - start), u"");
    lineIndex_.utf16Length = utf16Length();
}

} // namespace tarnwick
