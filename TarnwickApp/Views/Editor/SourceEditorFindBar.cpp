/*
 * Implements the editor's find and replace bar on top of a GTK search bar, plus a short coloured
 * flash laid over it. Every search re-reads the whole buffer, folds its case unit by unit and
 * collects all non-overlapping matches as UTF-16 offset pairs. Next, previous, replace and the
 * count label all start from that list and the current selection. attach must be called before
 * searching or replacing does anything. Text edits reach the bar through textChanged, which
 * refreshes the count after a short pause.
 */
#include "TarnwickApp/Views/Editor/SourceEditorFindBar.h"

#include "TarnwickApp/Kit/SymbolIcons.h"
#include "TarnwickApp/Kit/Tooltip.h"
#include "TarnwickApp/Views/Editor/SourceTextBuffer.h"
#include "TarnwickCore/Text/UTF8.h"

#include <glibmm/main.h>
#include <gtkmm/snapshot.h>
#include <unicode/uchar.h>

#include <chrono>

namespace tarnwick {

namespace {

// Simple case folding unit by unit keeps every offset where it was.
std::u16string folded(std::u16string_view text) {
    // Each UTF-16 unit is folded alone: ASCII by hand, other units through ICU, surrogate halves
    // untouched. A fold that would need two units is skipped, so the folded string has the same
    // length as the input.
    std::u16string result(text);
    for (auto& unit : result) {
        if (unit < 0x80) {
            if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + 32);
        } else if (unit < 0xD800 || unit > 0xDFFF) {
            UChar32 f = u_foldCase(unit, U_FOLD_CASE_DEFAULT);
            if (f <= 0xFFFF) unit = static_cast<char16_t>(f);
        }
    }
    return result;
}

} // namespace

FindBarFlashOverlay::FindBarFlashOverlay(Gdk::RGBA color)
    : Glib::ObjectBase("TarnwickFindBarFlashOverlay"), color_(color) {
    // The overlay's own colour is 55 percent opaque; the fade then works on the widget's opacity
    // on top of that.
    color_.set_alpha(0.55);
    // Not a target, so clicks during the flash reach the bar beneath.
    set_can_target(false);
    set_can_focus(false);
    add_css_class("tarnwick-find-flash");
}

void FindBarFlashOverlay::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    snapshot->append_color(color_, Gdk::Rectangle(0, 0, get_width(), get_height()));
}

SourceEditorFindBar::SourceEditorFindBar() {
    searchEntry_.set_property("placeholder-text", Glib::ustring("Find"));
    searchEntry_.set_hexpand(true);
    previousButton_.set_icon_name(SymbolIcons::iconName("arrow.up"));
    setTooltip(previousButton_, "Find Previous");
    nextButton_.set_icon_name(SymbolIcons::iconName("arrow.down"));
    setTooltip(nextButton_, "Find Next");
    matchLabel_.add_css_class("dim-label");
    matchLabel_.set_width_chars(10);
    findRow_.append(searchEntry_);
    findRow_.append(previousButton_);
    findRow_.append(nextButton_);
    findRow_.append(matchLabel_);
    replaceEntry_.set_placeholder_text("Replace");
    replaceEntry_.set_hexpand(true);
    replaceRow_.append(replaceEntry_);
    replaceRow_.append(replaceButton_);
    replaceRow_.append(replaceAllButton_);
    replaceRow_.set_visible(false);
    rows_.append(findRow_);
    rows_.append(replaceRow_);
    rows_.set_hexpand(true);
    bar_.set_child(rows_);
    bar_.set_show_close_button(true);
    bar_.connect_entry(searchEntry_);
    set_child(bar_);

    // Incremental: each change of the field searches again from the selection's start.
    searchEntry_.signal_search_changed().connect([this] {
        // Searching from the selection start lets each added letter keep the current match where
        // it is, rather than jump on to the next one.
        if (!searchString().empty()) search(true, true);
        updateMatchLabel();
    });
    searchEntry_.signal_activate().connect([this] { findNext(); });
    searchEntry_.signal_next_match().connect([this] { findNext(); });
    searchEntry_.signal_previous_match().connect([this] { findPrevious(); });
    searchEntry_.signal_stop_search().connect([this] {
        // The entry's stop-search signal (Escape) hides the bar and hands the keyboard back to the
        // text view.
        bar_.set_search_mode(false);
        if (textView_) textView_->grab_focus();
    });
    previousButton_.signal_clicked().connect([this] { findPrevious(); });
    nextButton_.signal_clicked().connect([this] { findNext(); });
    replaceEntry_.signal_activate().connect([this] { replaceCurrent(); });
    replaceButton_.signal_clicked().connect([this] { replaceCurrent(); });
    replaceAllButton_.signal_clicked().connect([this] { replaceAll(); });
}

SourceEditorFindBar::~SourceEditorFindBar() { countRefresh_.disconnect(); }

void SourceEditorFindBar::textChanged() {
    countRefresh_.disconnect();
    if (!isShown() || searchString().empty()) return;
    // Debounces edits: each change cancels the pending refresh, and the count is redone 120 ms
    // after the last one. Returning false runs the timer only once.
    countRefresh_ = Glib::signal_timeout().connect([this] {
        updateMatchLabel();
        return false;
    }, 120);
}

void SourceEditorFindBar::close() {
    countRefresh_.disconnect();
    bar_.set_search_mode(false);
}

void SourceEditorFindBar::attach(SourceTextBuffer* buffer, Gtk::TextView* textView) {
    buffer_ = buffer;
    textView_ = textView;
}

bool SourceEditorFindBar::isShown() const { return bar_.get_search_mode(); }
bool SourceEditorFindBar::isReplaceShown() const { return isShown() && replaceRow_.get_visible(); }
std::u16string SourceEditorFindBar::searchString() const { return u16(searchEntry_.get_text().raw()); }
void SourceEditorFindBar::setSearchString(const std::u16string& text) { searchEntry_.set_text(u8(text)); }
std::u16string SourceEditorFindBar::replaceString() const { return u16(replaceEntry_.get_text().raw()); }
void SourceEditorFindBar::setReplaceString(const std::u16string& text) { replaceEntry_.set_text(u8(text)); }

void SourceEditorFindBar::perform(TextFinderAction action) {
    switch (action) {
    case TextFinderAction::showFindInterface:
        replaceRow_.set_visible(false);
        bar_.set_search_mode(true);
        searchEntry_.grab_focus();
        break;
    case TextFinderAction::showReplaceInterface:
        replaceRow_.set_visible(true);
        bar_.set_search_mode(true);
        searchEntry_.grab_focus();
        break;
    case TextFinderAction::nextMatch: findNext(); break;
    case TextFinderAction::previousMatch: findPrevious(); break;
    case TextFinderAction::setSearchString: {
        if (!buffer_) return;
        Gtk::TextBuffer::iterator start, end;
        buffer_->get_selection_bounds(start, end);
        int64_t a = buffer_->utf16Offset(start), b = buffer_->utf16Offset(end);
        // An empty selection leaves the search string as it was.
        if (a == b) return;
        setSearchString(buffer_->sharedText().substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
        updateMatchLabel();
        break;
    }
    }
}

std::vector<std::pair<int64_t, int64_t>> SourceEditorFindBar::matches() const {
    std::vector<std::pair<int64_t, int64_t>> found;
    std::u16string needle = folded(searchString());
    if (!buffer_ || needle.empty()) return found;
    std::u16string haystack = folded(buffer_->text());
    // Each search resumes after the previous match, so matches never overlap: "aa" in "aaa" is
    // found at 0 only.
    for (size_t at = haystack.find(needle); at != std::u16string::npos; at = haystack.find(needle, at + needle.size())) {
        found.emplace_back(static_cast<int64_t>(at), static_cast<int64_t>(at + needle.size()));
    }
    return found;
}

void SourceEditorFindBar::select(std::pair<int64_t, int64_t> range) {
    if (selectAndReveal) {
        // The callback, when set, takes over selecting and scrolling; it gets start and length
        // rather than start and end.
        selectAndReveal(range.first, range.second - range.first);
        return;
    }
    auto start = buffer_->iterAtUTF16Offset(range.first);
    auto end = buffer_->iterAtUTF16Offset(range.second);
    buffer_->select_range(start, end);
    // The margin of 0.1 keeps the revealed match a tenth of the view away from the edge.
    if (textView_) textView_->scroll_to(buffer_->get_insert(), 0.1);
}

void SourceEditorFindBar::search(bool forward, bool fromSelectionStart) {
    if (!buffer_) return;
    auto all = matches();
    if (all.empty()) {
        updateMatchLabel();
        return;
    }
    Gtk::TextBuffer::iterator selStart, selEnd;
    buffer_->get_selection_bounds(selStart, selEnd);
    int64_t a = buffer_->utf16Offset(selStart), b = buffer_->utf16Offset(selEnd);
    std::pair<int64_t, int64_t> chosen;
    if (forward) {
        // Forward picks the first match starting at or after the selection's start (while typing)
        // or its end (find next). With matches at 2 and 9 and a selection of 2..5, find next picks
        // 9 and typing keeps 2.
        int64_t from = fromSelectionStart ? a : b;
        auto it = std::find_if(all.begin(), all.end(), [&](const auto& m) { return m.first >= from; });
        chosen = it == all.end() ? all.front() : *it;  // wraps around
    } else {
        // Backward always starts from the selection start, whatever fromSelectionStart says, and
        // falls back to the last match.
        auto it = std::find_if(all.rbegin(), all.rend(), [&](const auto& m) { return m.first < a; });
        chosen = it == all.rend() ? all.back() : *it;
    }
    select(chosen);
    updateMatchLabel();
}

void SourceEditorFindBar::findNext() { search(true, false); }
void SourceEditorFindBar::findPrevious() { search(false, false); }

void SourceEditorFindBar::replaceCurrent() {
    if (!buffer_ || !textView_ || !textView_->get_editable()) return;
    Gtk::TextBuffer::iterator selStart, selEnd;
    buffer_->get_selection_bounds(selStart, selEnd);
    int64_t a = buffer_->utf16Offset(selStart), b = buffer_->utf16Offset(selEnd);
    std::u16string needle = folded(searchString());
    // Replaces only when the selection itself is a match under the same case folding; otherwise
    // the call just moves on to the next match.
    if (!needle.empty() && b > a &&
        folded(buffer_->sharedText().substr(static_cast<size_t>(a), static_cast<size_t>(b - a))) == needle) {
        // Erase and insert sit in one user action, so one undo restores the match.
        buffer_->begin_user_action();
        auto at = buffer_->erase(selStart, selEnd);
        buffer_->insert(at, u8(replaceString()));
        buffer_->end_user_action();
    }
    findNext();
}

void SourceEditorFindBar::replaceAll() {
    if (!buffer_ || !textView_ || !textView_->get_editable()) return;
    auto all = matches();
    if (all.empty()) return;
    // One replacement from the first match to the end of the last, so the edit is one step.
    const std::u16string text = buffer_->text();
    const std::u16string replacement = replaceString();
    std::u16string middle;
    // The pieces between matches come from the unfolded text, so only the matched stretches
    // change. Example: "a-b-a" with "a" replaced by "x" gives matches 0..1 and 4..5, and middle
    // becomes "x-b-x", which replaces 0..5.
    int64_t cursor = all.front().first;
    for (const auto& m : all) {
        middle.append(text, static_cast<size_t>(cursor), static_cast<size_t>(m.first - cursor));
        middle += replacement;
        cursor = m.second;
    }
    int64_t first = all.front().first, last = all.back().second;
    buffer_->begin_user_action();
    auto at = buffer_->erase(buffer_->iterAtUTF16Offset(first), buffer_->iterAtUTF16Offset(last));
    buffer_->insert(at, u8(middle));
    buffer_->end_user_action();
    updateMatchLabel();
}

void SourceEditorFindBar::updateMatchLabel() {
    if (searchString().empty()) {
        matchLabel_.set_text("");
        return;
    }
    size_t count = matches().size();
    // The count walks the whole buffer again each time the label is updated.
    matchLabel_.set_text(count == 0 ? "Not found" : count == 1 ? "1 match" : std::to_string(count) + " matches");
}

void SourceEditorFindBar::flash(Gdk::RGBA color) {
    auto* overlay = Gtk::make_managed<FindBarFlashOverlay>(color);
    // Each flash adds its own overlay, so overlapping flashes stack; flashes_ counts those still
    // present.
    add_overlay(*overlay);
    ++flashes_;
    auto started = std::chrono::steady_clock::now();
    overlay->add_tick_callback([overlay, started](const Glib::RefPtr<Gdk::FrameClock>&) {
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 0.55;
        // t runs from 0 to 1 over 0.55 s; at t = 0.5 the opacity is 0.25. Returning false once t
        // reaches 1 stops the ticks.
        overlay->set_opacity(t >= 1 ? 0 : (1 - t) * (1 - t));  // ease-out fade from 1 to 0
        return t < 1;
    });
    // A timer, not the frame clock, removes it, so it goes even while nothing is drawn.
    Glib::signal_timeout().connect_once(sigc::bind(sigc::mem_fun(*this, &SourceEditorFindBar::removeFlash), overlay),
                                        560);
}

void SourceEditorFindBar::removeFlash(FindBarFlashOverlay* overlay) {
    // Runs 560 ms after the flash starts, just after the 550 ms fade has ended.
    remove_overlay(*overlay);
    --flashes_;
}

} // namespace tarnwick
