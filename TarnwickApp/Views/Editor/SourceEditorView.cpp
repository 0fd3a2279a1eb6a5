#include "TarnwickApp/Views/Editor/SourceEditorView.h"

#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickApp/Views/Editor/FoldedTextRanges.h"
#include "TarnwickApp/Views/Editor/SourceEditorFindActivator.h"
#include "TarnwickApp/Views/Editor/SourceEditorPalette.h"
#include "TarnwickCore/Syntax/EditSafety.h"
#include "TarnwickCore/Syntax/SourceSyntaxAnalyzer.h"
#include "TarnwickCore/Syntax/TreeSitterSourceSyntaxAnalyzer.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace tarnwick {

namespace {

bool endsLineRange(char16_t unit) {
    return unit == u'\n' || unit == u'\r' || unit == 0x0085 || unit == 0x2028 || unit == 0x2029;
}

} // namespace

SourceSyntaxSnapshot SourceEditorView::analyze(const SharedText& text, const std::string& documentPath) {
    SourceSyntaxSnapshot snapshot;
    SourceSyntaxAnalyzer analyzer;
    // The analyzer reads one contiguous string, made here (on the worker for a large page).
    const std::u16string whole = text.string();
    snapshot.runs = SyntaxColorRuns::flatten(analyzer.spans(whole, documentPath), static_cast<int64_t>(whole.size()));
    snapshot.foldRegions = analyzer.foldRegions(whole, documentPath);
    snapshot.text = text;
    return snapshot;
}

SourceSyntaxSnapshot SourceEditorView::analyze(const SharedText& text, const std::string& documentPath,
                                               SyntaxParseMemory& memory, std::vector<SyntaxColorRuns::Run> runs) {
    auto held = memory.lock();
    // The string the last analysis made changes only where the text did, and the parse starts
    // from that analysis's tree.
    memory.update(text);
    SourceSyntaxSnapshot snapshot;
    SourceSyntaxAnalyzer analyzer;
    const std::u16string& whole = memory.text();
    snapshot.runs = std::move(runs);
    SyntaxColorRuns::flatten(analyzer.spans(memory, documentPath), static_cast<int64_t>(whole.size()), snapshot.runs);
    snapshot.foldRegions = analyzer.foldRegions(memory, documentPath);
    snapshot.text = text;
    return snapshot;
}

SourceEditorView::SourceEditorView(Configuration configuration, SourceEditorTextBinding text,
                                   SourceEditorStatusBinding status, SourceEditorCommandBinding command)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      configuration_(std::move(configuration)),
      documentID_(configuration_.documentID),
      documentSerial_(configuration_.documentSerial),
      documentLocation_(configuration_.documentLocation),
      text_(std::move(text)),
      status_(std::move(status)),
      command_(std::move(command)),
      buffer_(SourceTextBuffer::create()) {
    SourceEditorPalette::installStyleSheet();
    add_css_class("tarnwick-source-editor");
    set_hexpand(true);
    set_vexpand(true);

    textView_.set_monospace(true);
    textView_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    textView_.set_left_margin(8);
    textView_.set_right_margin(8);
    textView_.set_top_margin(8);
    textView_.set_bottom_margin(8);
    textView_.set_editable(configuration_.isEditable);
    // Never narrower than 480 pixels of text; a narrower pane clips instead of scrolling sideways.
    textView_.set_size_request(480, -1);

    scroll_.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::AUTOMATIC);
    scroll_.set_has_frame(false);
    scroll_.set_child(textView_);
    scroll_.set_vexpand(true);
    scroll_.set_hexpand(true);
    // A divider to the right takes presses a few pixels to either side of its line; this strip
    // (editor-coloured) keeps those pixels off the scrollbar.
    scroll_.set_margin_end(dividerClearance);

    textView_.set_gutter(Gtk::TextWindowType::LEFT, gutter_);
    gutter_.onToggleFold = [this](const std::string& id) { toggleFold(id); };

    findBar_.selectAndReveal = [this](int64_t location, int64_t length) { selectAndReveal(location, length); };
    // GTK scrolls to the start or end of the text on line heights it has only estimated, which
    // for long wrapped lines leaves the view far from the caret: follow it as the lines are measured.
    g_signal_connect_after(textView_.gobj(), "move-cursor",
                           G_CALLBACK(+[](GtkTextView*, GtkMovementStep step, int, gboolean, SourceEditorView* self) {
                               if (step == GTK_MOVEMENT_BUFFER_ENDS) self->followCaretWhileMeasuring();
                           }),
                           this);
    append(findBar_);
    append(scroll_);

    attachBuffer();
    // A key pressed while an editable page is still going in: the rest goes in at once, so the
    // key edits the whole page and is kept, instead of meeting a view that takes no keys.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
            if (fillTick_ && configuration_.isEditable && !isModifierKey(keyval)) finishFillingNow();
            return false;
        },
        false);
    textView_.add_controller(keys);
    // After each layout GTK reports the pointer where it rests as a motion. The scrolled window
    // takes any motion for the mouse moving and shows its scrollbar for a second, fading it in
    // and out a frame at a time: with the pointer resting over the text, every key, save and
    // reload drew the window some thirty times more. A motion to where the pointer already was
    // goes no further than this view; moves, presses and drags go on as before.
    auto still = Gtk::EventControllerLegacy::create();
    still->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    still->signal_event().connect([this](const Glib::RefPtr<const Gdk::Event>& event) { return pointerStayedPut(event); },
                                  false);
    add_controller(still);

    auto vadjustment = scroll_.get_vadjustment();
    vadjustment->signal_value_changed().connect([this] {
        gutter_.queue_draw();
        applyHighlightWindow(false);
        followCaretNextFrame();
    });
    vadjustment->signal_changed().connect([this] {
        gutter_.queue_draw();
        applyHighlightWindow(false);
        followCaretNextFrame();
    });
    // The gutter is a child the text view does not redraw with its text: when a new width wraps
    // the lines again (the divider moved, the window resized) or the view measures lines it had
    // only estimated, the numbers and markers must move with them. Both change the adjustments.
    scroll_.get_hadjustment()->signal_changed().connect([this] { gutter_.queue_draw(); });

    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action_with_parameter("find-action", Glib::VARIANT_TYPE_INT32, [this](const Glib::VariantBase& value) {
        auto action = Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(value).get();
        findBar_.perform(static_cast<TextFinderAction>(action));
    });
    actions->add_action("center-selection", [this] { centerSelection(); });
    insert_action_group("editor", actions);

    SourceEditorFindActivator::setActiveEditor(this);

    highlight_.forgetRuns();
    const SharedText& initial = text_.get();
    if (fillsInPieces(initial, true)) {
        // The page a window opens with goes in like one chosen later: its top in the window's
        // first frame, the rest in the frames after.
        fillSource_ = initial;
        filled_ = 0;
        buffer_->startFilling(initial.size());
        fillInPieces(true, 0);
    } else {
        buffer_->replaceAllText(initial);
        buffer_->place_cursor(buffer_->begin());
        refreshSyntaxAndFolds(true);
    }
    updateStatus();
    update(configuration_);
}

void SourceEditorView::attachBuffer() {
    for (int kind = 0; kind < htmlSyntaxKindCount; ++kind) {
        auto tag = buffer_->create_tag();
        tag->property_foreground_rgba() =
            SourceEditorPalette::rgba(SourceEditorColors::color(static_cast<HTMLSyntaxKind>(kind)));
        kindTags_[static_cast<size_t>(kind)] = tag;
    }
    foldTag_ = buffer_->create_tag();
    foldTag_->property_invisible() = true;
    textView_.set_buffer(buffer_);
    buffer_->set_enable_undo(true);
    gutter_.setTextView(&textView_, buffer_.get());
    findBar_.attach(buffer_.get(), &textView_);
    highlight_.attach(*buffer_, textView_, kindTags_);

    bufferConnections_.push_back(buffer_->signal_text_edited().connect(sigc::mem_fun(*this, &SourceEditorView::onTextEdited)));
    // Typed text starts in the plain text colour until the next analysis colours it.
    buffer_->onInserted = [this](const Gtk::TextBuffer::iterator& start, const Gtk::TextBuffer::iterator& end) {
        for (const auto& tag : kindTags_) buffer_->remove_tag(tag, start, end);
        highlight_.noteEdited(start, end);
    };
    buffer_->onErased = [this](const Gtk::TextBuffer::iterator& at) { highlight_.noteEdited(at, at); };
    // The text view measures changed lines, and scrolls to a caret a key moved, in an idle that a
    // frame already due overtakes (a blinking caret asks for one every few milliseconds): it then
    // does both while that frame is drawn, and moves its scrollbar after the scrollbar was laid
    // out, which GTK draws without a size. The next frame lays the view out again first.
    bufferConnections_.push_back(buffer_->signal_changed().connect([this] { layOutBeforeDrawing(); }));
    // GTK scrolls to a paste's end on the heights of lines it has not measured yet, which leaves the
    // view where the pasted text began.
    bufferConnections_.push_back(buffer_->signal_paste_done().connect(
        [this](const Glib::RefPtr<Gdk::Clipboard>&) { followCaretWhileMeasuring(); }));
    bufferConnections_.push_back(buffer_->signal_mark_set().connect(
        [this](const Gtk::TextBuffer::iterator&, const Glib::RefPtr<Gtk::TextMark>& mark) {
            if (mark == buffer_->get_insert() || mark == buffer_->get_selection_bound()) updateStatus();
        }));
    buffer_->editNeedsConfirmation = [this](int64_t location, int64_t length, const std::u16string* replacement) {
        return editNeedsConfirmation(location, length, replacement);
    };
    buffer_->onEditHeld = [this](const HeldTextEdit& edit) { presentConfirmation(edit); };
}

bool SourceEditorView::isModifierKey(guint keyval) {
    switch (keyval) {
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: case GDK_KEY_Control_L: case GDK_KEY_Control_R:
    case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Meta_L: case GDK_KEY_Meta_R:
    case GDK_KEY_Super_L: case GDK_KEY_Super_R: case GDK_KEY_Hyper_L: case GDK_KEY_Hyper_R:
    case GDK_KEY_ISO_Level3_Shift: case GDK_KEY_Caps_Lock: case GDK_KEY_Num_Lock:
        return true;
    default:
        return false;
    }
}

void SourceEditorView::swapInFreshBuffer() {
    // Emptying a buffer of many megabytes holds the window for as long as filling it did: the
    // view takes a fresh buffer at once, and the old one, shown nowhere
    // any more, is emptied a piece per turn of the main loop before it goes.
    for (auto& connection : bufferConnections_) connection.disconnect();
    bufferConnections_.clear();
    auto old = buffer_;
    old->editNeedsConfirmation = nullptr;
    old->onEditHeld = nullptr;
    old->onInserted = nullptr;
    old->onErased = nullptr;
    // The text view's layout keeps the lines it laid out in a cache keyed by line, and leaving a
    // buffer does not empty it of them all: once that buffer's lines are freed, a stale entry is
    // met again. Laying every line out anew (the wrap mode changed and back) empties it first.
    textView_.set_wrap_mode(Gtk::WrapMode::NONE);
    textView_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    buffer_ = SourceTextBuffer::create();
    attachBuffer();
    hasHiddenTextApplied_ = false;
    highlight_.forgetRuns();
    retiredBuffers_.push_back(std::move(old));
    if (retiring_.connected()) return;
    retiring_ = Glib::signal_idle().connect(
        [this] {
            if (retiredBuffers_.front()->dropTextFromEnd(static_cast<int>(fillPieceUnits)))
                retiredBuffers_.erase(retiredBuffers_.begin());
            return !retiredBuffers_.empty();
        },
        Glib::PRIORITY_LOW);
}

bool SourceEditorView::fillsInPieces(const SharedText& text, bool newDocument) const {
    // A whole large text goes in a piece per frame: a page newly chosen, or the text of a page
    // that was read after it was chosen (the editor showed it empty meanwhile).
    if (text.size() > editableFillUnits && (newDocument || buffer_->get_char_count() == 0)) return true;
    return !configuration_.isEditable && text.size() > fillPieceUnits;
}

SourceEditorView::~SourceEditorView() {
    *alive_ = false;
    stopFilling();
    retiring_.disconnect();
    stopFollowingCaret();
    editLayout_.disconnect();
    cancelPendingRefresh();
    buffer_->editNeedsConfirmation = nullptr;
    buffer_->onEditHeld = nullptr;
    buffer_->onInserted = nullptr;
    if (confirmation_) confirmation_->hide();
    SourceEditorFindActivator::clearActiveEditor(this);
}

void SourceEditorView::update(const Configuration& configuration) {
    bool highlightsChanged = configuration.highlights != configuration_.highlights;
    const bool languageMayChange = configuration.documentPath != configuration_.documentPath;
    const bool wasEditable = configuration_.isEditable;  // false while the page is being read
    configuration_ = configuration;

    bool newDocument = false;
    if (documentID_ != configuration_.documentID || documentLocation_ != configuration_.documentLocation) {
        // The same document under a new name: its file was moved, and the user goes on where
        // they were; only its colours may follow the new name's language.
        const bool followed = configuration_.documentSerial != 0 && configuration_.documentSerial == documentSerial_;
        documentID_ = configuration_.documentID;
        documentLocation_ = configuration_.documentLocation;
        if (followed) {
            highlightsChanged = highlightsChanged || languageMayChange;
        } else {
            foldedRegionIDs_.clear();
            newDocument = true;
            gutter_.queue_draw();
            findBar_.close();  // its matches and count belonged to the other document
        }
    }
    documentSerial_ = configuration_.documentSerial;
    // Exact comparison: a change between two canonically equal spellings is a change.
    const SharedText& bound = text_.get();
    if (!buffer_->isFilling() && !buffer_->sharedText().sharesStorageWith(bound) && buffer_->sharedText() == bound) {
        // Equal, but made apart (a fill, or the same text put back): share it from now on.
        buffer_->adoptEqualText(bound);
    }
    if (isFilling(bound)) {
        // The pieces of this very text are still going in.
    } else if (buffer_->isFilling() || !buffer_->sharedText().sharesStorageWith(bound)) {
        // (A fill that stopped half-way holds part of a text: it is set again.)
        // A new document starts at the top; the same document (an undo, a revert, a format)
        // keeps the caret by the text around it, as far as the new text reaches, and in view.
        int64_t caret = newDocument ? 0 : buffer_->utf16Offset(buffer_->get_iter_at_mark(buffer_->get_insert()));
        const bool halfFilled = buffer_->isFilling();
        stopFilling();
        highlight_.forgetRuns();  // the tags go with the old text
        // A large page newly chosen goes in a piece per frame as well, so its first screen shows in
        // the frame after the choice; it takes keys once all of it is in.
        const bool inPieces = fillsInPieces(bound, newDocument);
        if ((newDocument || inPieces || halfFilled || bound.empty()) && buffer_->get_char_count() > retireBufferCharacters)
            swapInFreshBuffer();
        if (!newDocument && !inPieces && !halfFilled) {
            // Only the changed stretch is replaced: the lines above and below keep their
            // measured heights, so the view stays on the change instead of starting over from
            // the top while the text view measures the whole text again.
            // A text the window puts in (Format, Reload, Revert, a restore from Git) is one step of
            // Ctrl+Z, as a change typed is; a page's text just read is where its history starts.
            const auto changed = buffer_->replaceChangedText(bound, wasEditable && configuration_.isEditable);
            if (caret >= changed.oldEnd) caret += changed.newEnd - changed.oldEnd;
            else if (caret > changed.start) caret = std::min(caret, changed.newEnd);
            textView_.queue_resize();
            textReplaced(false, caret);
        } else if (inPieces) {
            fillSource_ = bound;
            filled_ = 0;
            buffer_->startFilling(bound.size());
            fillInPieces(newDocument, caret);
        } else {
            buffer_->replaceAllText(bound);
            // The text view measures the new lines in an idle of its own, which a frame already
            // due can overtake: it then measures them while the window is drawn and its
            // scrollbar changes with nothing laid out. A new layout measures them first.
            textView_.queue_resize();
            textReplaced(newDocument, caret);
        }
    } else if (newDocument) {
        selectAndReveal(0, 0);
        updateStatus();
    } else if (highlightsChanged) {
        refreshSyntaxAndFolds(false);
    }
    textView_.set_editable(configuration_.isEditable && !buffer_->isFilling());

    if (newDocument) {
        lastHandledCommandID_.reset();
        clearCommandLater(std::nullopt);
        return;  // a request that comes with a new document is dropped
    }

    auto request = command_.get ? command_.get() : std::nullopt;
    if (!request) return;
    if (request->documentID != configuration_.documentID) {
        clearCommandLater(request->id);
        return;
    }
    if (lastHandledCommandID_ == request->id) return;
    lastHandledCommandID_ = request->id;
    perform(request->command);
    clearCommandLater(request->id);
}

bool SourceEditorView::isFilling(const SharedText& text) const {
    return fillTick_ != 0 && text.sharesStorageWith(fillSource_);
}

void SourceEditorView::stopFilling() {
    if (fillTick_) textView_.remove_tick_callback(fillTick_);
    fillTick_ = 0;
    fillSource_ = SharedText();
}

void SourceEditorView::fillInPieces(bool newDocument, int64_t caret) {
    fillNewDocument_ = newDocument;
    fillCaret_ = caret;
    // One piece per frame: the text view lays out and draws what came in between two pieces.
    fillTick_ = textView_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        if (fillNextPiece(false)) return true;
        fillTick_ = 0;
        return false;
    });
}

bool SourceEditorView::fillNextPiece(bool rest) {
    const SharedText& bound = text_.get();
    if (!bound.sharesStorageWith(fillSource_)) {
        // The text changed under the fill: start over with the new one.
        fillSource_ = SharedText();
        Glib::signal_idle().connect_once([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) update(configuration_);
        });
        return false;
    }
    // Never split a surrogate pair between two pieces.
    auto pieceEnd = [&](size_t units) {
        size_t end = std::min(bound.size(), filled_ + units);
        if (end < bound.size() && end > filled_ && (bound[end - 1] & 0xFC00) == 0xD800) --end;
        return end;
    };
    if (rest) {
        buffer_->appendFilling(bound, filled_, bound.size());
        filled_ = bound.size();
    } else if (filled_ == 0) {
        // The first piece is about a screen's worth: the frame after it shows the page's top.
        const size_t end = pieceEnd(firstFillPieceUnits);
        buffer_->appendFilling(bound, 0, end);
        buffer_->place_cursor(buffer_->begin());
        filled_ = end;
    } else {
        // Steps until this frame's share of time is spent: what a step costs depends on the
        // characters (a font fallback for each one costs far more) and on the machine's load.
        const auto started = std::chrono::steady_clock::now();
        const size_t limit = std::min(bound.size(), filled_ + fillPieceUnits);
        while (filled_ < limit) {
            const size_t end = std::min(pieceEnd(fillStepUnits), limit);
            buffer_->appendFilling(bound, filled_, end);
            filled_ = end;
            if (std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(fillFrameMilliseconds)) break;
        }
    }
    if (filled_ < bound.size()) return true;
    fillSource_ = SharedText();
    buffer_->finishFilling();
    if (buffer_->sharedText() == bound) buffer_->adoptEqualText(bound);
    textView_.set_editable(configuration_.isEditable);
    textReplaced(fillNewDocument_, fillCaret_);
    return false;
}

void SourceEditorView::finishFillingNow() {
    if (!fillTick_) return;
    textView_.remove_tick_callback(fillTick_);
    fillTick_ = 0;
    // The caret stays where the user put it in the part already shown.
    fillCaret_ = buffer_->utf16Offset(buffer_->get_iter_at_mark(buffer_->get_insert()));
    fillNextPiece(true);
}

void SourceEditorView::textReplaced(bool newDocument, int64_t caret) {
    findBar_.textChanged();
    refreshSyntaxAndFolds(newDocument);
    selectAndReveal(std::min(caret, buffer_->utf16Length()), 0);
    updateStatus();
    gutter_.queue_draw();
}

void SourceEditorView::clearCommandLater(std::optional<UUID> onlyID) {
    std::weak_ptr<bool> alive = alive_;
    Glib::signal_idle().connect_once([this, alive, onlyID] {
        if (!alive.lock() || !command_.set) return;
        if (onlyID) {
            auto current = command_.get();
            if (!current || current->id != *onlyID) return;  // a newer request stays
        }
        command_.set(std::nullopt);
    }, Glib::PRIORITY_DEFAULT);
}

void SourceEditorView::onTextEdited() {
    runsMatchText_ = false;
    if (text_.set) text_.set(buffer_->sharedText());
    findBar_.textChanged();
    scheduleSyntaxAndFoldRefresh();
    gutter_.queue_draw();
    updateStatus();
}

bool SourceEditorView::pointerStayedPut(const Glib::RefPtr<const Gdk::Event>& event) {
    if (event->get_event_type() != Gdk::Event::Type::MOTION_NOTIFY) return false;
    double x = 0, y = 0;
    if (!event->get_position(x, y)) return false;
    const auto buttons = Gdk::ModifierType::BUTTON1_MASK | Gdk::ModifierType::BUTTON2_MASK | Gdk::ModifierType::BUTTON3_MASK;
    const bool still = pointerAt_ && pointerAt_->first == x && pointerAt_->second == y;
    pointerAt_ = std::pair{x, y};
    // A held button may be a drag that follows the text scrolling under it.
    return still && (event->get_modifier_state() & buttons) == Gdk::ModifierType{};
}

void SourceEditorView::updateStatus() {
    Gtk::TextBuffer::iterator start, end;
    buffer_->get_selection_bounds(start, end);
    const auto& index = buffer_->lineIndex();
    int64_t location = std::clamp<int64_t>(buffer_->utf16Offset(start), 0, std::min(buffer_->utf16Length(), index.utf16Length));
    size_t line = index.lineIndex(location);
    SourceEditorStatus status{static_cast<std::ptrdiff_t>(line) + 1, location - index.lineStarts[line] + 1};
    if (!status_.get || !status_.set) return;
    if (status_.get() != status) status_.set(status);
}

void SourceEditorView::perform(const SourceEditorCommand& command) {
    // A jump needs the whole page: one that comes while the page still goes in would land in the
    // part already shown, and the end of the fill would put the caret back where it was.
    finishFillingNow();
    const std::u16string text = buffer_->text();
    const int64_t length = static_cast<int64_t>(text.size());
    if (const auto* jump = std::get_if<JumpToLine>(&command)) {
        // Lines below 1 mean line 1, decided before any arithmetic on the number.
        int64_t line = jump->line < 1 ? 1 : static_cast<int64_t>(jump->line);
        int64_t location = 0;
        // Steps by the platform's line ranges: LF, CR, CR LF, U+0085, U+2028 and U+2029.
        for (int64_t round = 1; round < line && location < length; ++round) {
            while (location < length && !endsLineRange(text[static_cast<size_t>(location)])) ++location;
            if (location < length) {
                bool crlf = text[static_cast<size_t>(location)] == u'\r' && location + 1 < length &&
                            text[static_cast<size_t>(location) + 1] == u'\n';
                location += crlf ? 2 : 1;
            }
        }
        selectAndReveal(std::min(location, length), 0);
    } else if (const auto* range = std::get_if<SelectUTF16Range>(&command)) {
        int64_t location = std::clamp<int64_t>(range->location, 0, length);
        int64_t count = std::clamp<int64_t>(range->length, 0, length - location);
        selectAndReveal(location, count);
    }
    if (textView_.get_root()) textView_.grab_focus();
    updateStatus();
}

void SourceEditorView::selectAndReveal(int64_t location, int64_t length) {
    auto start = buffer_->iterAtUTF16Offset(location);
    auto end = buffer_->iterAtUTF16Offset(location + length);
    buffer_->select_range(start, end);
    textView_.scroll_to(buffer_->get_insert(), 0.05);
    // Far into a text the view has not measured yet, the first scroll lands on estimated line
    // heights: scroll again as the measurement goes on until the caret is shown.
    followCaret(false);
}

void SourceEditorView::layOutBeforeDrawing() {
    // After GTK's own layout of the frame: the view's new allocation measures the lines there and
    // GTK lays out again what that moved (the scrollbar) before it draws. Once per frame.
    auto clock = textView_.get_frame_clock();
    if (!clock || editLayout_.connected()) return;
    editLayout_ = clock->signal_layout().connect(
        [this] {
            editLayout_.disconnect();
            textView_.queue_allocate();
        },
        true);
    clock->request_phase(Gdk::FrameClock::Phase::LAYOUT);
}

void SourceEditorView::followCaretWhileMeasuring() { followCaret(true); }

void SourceEditorView::followCaret(bool untilMeasured) {
    // Ten seconds, for a slow machine and a long page.
    following_ = CaretFollow{untilMeasured, g_get_monotonic_time() + 10 * G_USEC_PER_SEC};
    followCaretNextFrame();
}

void SourceEditorView::followCaretNextFrame() {
    // Once in the next frame, before it is laid out. Never while a frame is laid out: a scroll then
    // asks for another layout of the same frame, each measuring a line more of a paste, and GDK
    // gives up after four rounds ("layout continuously requested"); GTK then drew the window
    // without a size and never laid it out again. Nor in every frame: on a busy machine frames come
    // back to back and hold off the idle turns in which the view measures its lines.
    if (!following_ || followTick_) return;
    followTick_ = textView_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        followTick_ = 0;
        followCaretStep();
        return false;
    });
}

void SourceEditorView::followCaretStep() {
    // Lines the view has not measured yet (a paste's, or those above the caret after a jump to the
    // end of long wrapped lines) move the caret as they are measured, a stretch per idle turn: it
    // is scrolled to again after each change of the view's height or position until it is shown
    // and, when asked, the height has settled.
    if (!following_) return;
    CaretFollow& follow = *following_;
    auto adjustment = textView_.get_vadjustment();
    const double measured = adjustment->get_upper();
    const bool settled = measured == std::exchange(follow.height, measured);
    // A line not measured yet takes no height: the caret on it seems shown where the lines
    // measured end.
    int caretLineTop = 0, caretLineHeight = 0;
    textView_.get_line_yrange(buffer_->get_iter_at_mark(buffer_->get_insert()), caretLineTop, caretLineHeight);
    const bool shown = caretLineHeight > 0 && caretInView();
    if ((shown && (settled || !follow.untilMeasured)) || g_get_monotonic_time() > follow.giveUpAt) {
        following_.reset();
        return;
    }
    if (shown) return;  // the next change of the height looks again
    if (!follow.untilMeasured) {
        textView_.scroll_to(buffer_->get_insert(), 0.05);
        return;
    }
    // The view's own scroll to a mark waits until the lines are measured, and lines measured above
    // the caret move it off screen: the view is put on the caret straight, as far as the lines
    // measured reach; beyond them the view's scroll is carried out once they are measured.
    Gdk::Rectangle visible, caret;
    textView_.get_visible_rect(visible);
    textView_.get_iter_location(buffer_->get_iter_at_mark(buffer_->get_insert()), caret);
    const double page = adjustment->get_page_size();
    const double margin = page * 0.05;
    const double value = caret.get_y() < visible.get_y() ? caret.get_y() - margin
                                                         : caret.get_y() + caret.get_height() + margin - page;
    const double lower = adjustment->get_lower(), highest = std::max(lower, adjustment->get_upper() - page);
    // On a line not measured, the view put at the end of what is measured would show one line more
    // of a paste per frame, and frames one after the other hold off the measuring.
    if (caretLineHeight == 0) textView_.scroll_to(buffer_->get_insert(), 0.05);
    else adjustment->set_value(std::clamp(value, lower, highest));
}

void SourceEditorView::stopFollowingCaret() {
    following_.reset();
    if (followTick_) textView_.remove_tick_callback(followTick_);
    followTick_ = 0;
}

bool SourceEditorView::caretInView() const {
    Gdk::Rectangle visible, caret;
    textView_.get_visible_rect(visible);
    textView_.get_iter_location(buffer_->get_iter_at_mark(buffer_->get_insert()), caret);
    return caret.get_y() >= visible.get_y() && caret.get_y() + caret.get_height() <= visible.get_y() + visible.get_height();
}

void SourceEditorView::centerSelection() {
    textView_.scroll_to(buffer_->get_insert(), 0.0, 0.5, 0.5);
}

void SourceEditorView::cancelPendingRefresh() {
    refreshTimer_.disconnect();
    ++refreshGeneration_;
}

void SourceEditorView::refreshSyntaxAndFolds(bool resetFoldState) {
    cancelPendingRefresh();
    if (resetFoldState) foldedRegionIDs_.clear();
    if (!configuration_.highlights) {
        // Shown plain: the analysis of such a text would cost more than the window can wait.
        applySyntaxSnapshot(SourceSyntaxSnapshot{}, resetFoldState);
        return;
    }
    // While the start-up still compiles the highlighting queries, an analysis would wait for
    // them: the text goes on screen first.
    if (buffer_->utf16Length() <= synchronousAnalysisUnits && !TreeSitterSourceSyntaxAnalyzer::isPreparing()) {
        applySyntaxSnapshot(analyze(buffer_->sharedText(), configuration_.documentPath), resetFoldState);
        return;
    }
    // A large text is shown plain at once and coloured when its analysis is done. Until then
    // the earlier text's runs and fold regions mean nothing: none are drawn or folded, and the
    // folded ids wait for the regions of the new text.
    runs_.clear();
    runsMatchText_ = false;
    highlight_.clear();
    foldRegions_ = std::make_shared<const std::vector<HTMLFoldRegion>>();
    gutter_.setFoldRegions(foldRegions_);
    applyFoldVisibility();
    startBackgroundAnalysis();
}

void SourceEditorView::scheduleSyntaxAndFoldRefresh() {
    cancelPendingRefresh();
    refreshTimer_ = Glib::signal_timeout().connect(
        [this] {
            startBackgroundAnalysis();
            return false;
        },
        highlightDebounceMilliseconds);
}

void SourceEditorView::startBackgroundAnalysis() {
    const uint64_t generation = refreshGeneration_;
    // The text as it is now, shared rather than copied: any later change cancels this analysis.
    SharedText text = buffer_->sharedText();
    std::string path = configuration_.documentPath;
    ++backgroundAnalyses_;
    BackgroundTask::runWhileAlive(
        g_main_context_default(), alive_,
        [text = std::move(text), path = std::move(path), memory = parseMemory_, spare = spareRuns_] {
            std::vector<SyntaxColorRuns::Run> runs;
            {
                std::lock_guard guard(spare->mutex);
                runs = std::move(spare->runs);
                spare->runs = {};
            }
            return analyze(text, path, *memory, std::move(runs));
        },
        [this, generation](SourceSyntaxSnapshot snapshot) {
            if (generation != refreshGeneration_) return;  // cancelled meanwhile
            applySyntaxSnapshot(std::move(snapshot), false);
        });
}

void SourceEditorView::applySyntaxSnapshot(SourceSyntaxSnapshot&& snapshot, bool resetFoldState) {
    // The text changed after the analysis began: a newer refresh is already scheduled.
    if (!(buffer_->sharedText() == snapshot.text)) return;
    ++appliedSnapshots_;
    if (resetFoldState) foldedRegionIDs_.clear();

    foldRegions_ = std::make_shared<const std::vector<HTMLFoldRegion>>(std::move(snapshot.foldRegions));
    std::set<std::string> surviving;
    for (const auto& region : *foldRegions_)
        if (foldedRegionIDs_.contains(region.id)) surviving.insert(region.id);
    foldedRegionIDs_ = std::move(surviving);

    std::vector<SyntaxColorRuns::Run> previousRuns = std::move(runs_);
    const int64_t previousLength = runsTextLength_;
    // Taken, not copied: the snapshot is this call's alone.
    runs_ = std::move(snapshot.runs);
    runsTextLength_ = static_cast<int64_t>(snapshot.text.size());
    runsMatchText_ = true;

    gutter_.setFoldRegions(foldRegions_);
    gutter_.setFoldedRegionIDs(foldedRegionIDs_);
    // After a few keystrokes nearly every tag in the window is still right: only what differs
    // is coloured again, so a large page's refresh stays within a frame.
    if (highlight_.followsRuns() && foldedRegionIDs_.empty() && !hasHiddenTextApplied_ &&
        highlight_.update(runs_, previousRuns, previousLength)) {
        textView_.queue_draw();
        gutter_.queue_draw();
    } else {
        applyFoldVisibility();
    }
    // The larger buffer waits for the next analysis; the other goes.
    std::lock_guard guard(spareRuns_->mutex);
    if (previousRuns.capacity() > spareRuns_->runs.capacity()) std::swap(previousRuns, spareRuns_->runs);
}

void SourceEditorView::toggleFold(const std::string& regionID) {
    if (!foldedRegionIDs_.erase(regionID)) foldedRegionIDs_.insert(regionID);
    gutter_.setFoldedRegionIDs(foldedRegionIDs_);
    applyFoldVisibility();
}

void SourceEditorView::applyFoldVisibility() {
    const int64_t length = buffer_->utf16Length();
    if (length > 0 && (!foldedRegionIDs_.empty() || hasHiddenTextApplied_)) {
        // Show everything, then hide each folded range; nested folds hide their text twice.
        buffer_->remove_tag(foldTag_, buffer_->begin(), buffer_->end());
        hasHiddenTextApplied_ = false;
        for (const auto& region : *foldRegions_) {
            if (!foldedRegionIDs_.contains(region.id)) continue;
            if (region.hiddenRange.length < 1 || static_cast<int64_t>(region.hiddenRange.end()) > length) continue;
            const auto closingLine = buffer_->lineIndexContaining(static_cast<int64_t>(region.hiddenRange.end()));
            for (const TextRange& hidden : foldedTextRanges(region, buffer_->sharedText(),
                                                           static_cast<size_t>(buffer_->lineStarts()[closingLine]))) {
                if (hidden.length == 0) continue;
                buffer_->apply_tag(foldTag_, buffer_->iterAtUTF16Offset(static_cast<int64_t>(hidden.location)),
                                   buffer_->iterAtUTF16Offset(static_cast<int64_t>(hidden.end())));
            }
            hasHiddenTextApplied_ = true;
        }
    }
    applyHighlightWindow(true);
    textView_.queue_draw();
    gutter_.queue_draw();
}

std::pair<int64_t, int64_t> SourceEditorView::highlightedRange() { return highlight_.appliedRange(); }

void SourceEditorView::applyHighlightWindow(bool force) {
    // Between a keystroke and its analysis the runs refer to the old text; the tags already in
    // place moved with the text, and the pending refresh brings the rest.
    if (!runsMatchText_) return;
    highlight_.apply(runs_, *foldRegions_, foldedRegionIDs_, force);
}

bool SourceEditorView::editNeedsConfirmation(int64_t location, int64_t length, const std::u16string* replacement) const {
    if (!configuration_.confirmLargeEdits) return false;
    const int64_t total = buffer_->utf16Length();
    if (total == 0) return false;
    location = std::clamp<int64_t>(location, 0, total);
    length = std::clamp<int64_t>(length, 0, total - location);
    if (length < 1) return false;
    // A cheap screen from the line index first: only an edit touching more than half of the
    // lines of a long text needs the full rule, which counts lines over the whole text.
    const auto& starts = buffer_->lineStarts();
    int64_t lines = static_cast<int64_t>(starts.size());
    auto feedsBefore = [&](int64_t offset) {  // line feeds at positions < offset
        return static_cast<int64_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
    };
    int64_t replacedLines = 1 + feedsBefore(location + length) - feedsBefore(location);
    if (lines < 21 || static_cast<double>(replacedLines) / static_cast<double>(lines) <= 0.5) return false;
    // Only such an edit reads the whole text, as one string.
    const std::u16string text = buffer_->text();
    std::optional<std::u16string_view> replacementText;
    if (replacement) replacementText = *replacement;
    else replacementText = std::u16string_view();  // not known yet: decided as a deletion
    return EditSafety::largeEditNeedsConfirmation(text, location, length, replacementText);
}

void SourceEditorView::presentConfirmation(const HeldTextEdit& edit) {
    if (confirmation_) return;  // one question at a time; the new edit is refused
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    confirmation_ = std::make_unique<Gtk::MessageDialog>("Replace most of this page?", false,
                                                          Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
    if (window) confirmation_->set_transient_for(*window);
    confirmation_->set_secondary_text(
        "This edit changes or deletes more than half of a long file. Continue only if this is intentional.");
    confirmation_->add_button("Apply Change", Gtk::ResponseType::ACCEPT);
    auto* cancel = confirmation_->add_button("Cancel", Gtk::ResponseType::CANCEL);
    // The question often follows a slip (Ctrl+A, then Delete): Return, or a second slip of it,
    // must keep the page. The safe answer takes the focus and is the default.
    confirmation_->set_default_response(Gtk::ResponseType::CANCEL);
    if (cancel) confirmation_->set_focus(*cancel);
    confirmation_->set_hide_on_close(true);
    std::weak_ptr<bool> alive = alive_;
    confirmation_->signal_response().connect([this, alive, edit](int response) {
        if (!alive.lock()) return;
        confirmation_->hide();
        // The dialog goes after its own signal has finished.
        Glib::signal_idle().connect_once([this, alive] {
            if (alive.lock()) confirmation_.reset();
        });
        if (response == Gtk::ResponseType::ACCEPT) buffer_->applyHeldEdit(edit);
    });
    confirmation_->present();
}

} // namespace tarnwick
