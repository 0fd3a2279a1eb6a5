#pragma once
#include <gdkmm/rgba.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/searchbar.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/textview.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace tarnwick {

class SourceTextBuffer;

// The find actions of the Edit menu, numbered as the text-finder actions they stand for.
enum class TextFinderAction {
    showFindInterface = 1,
    nextMatch = 2,
    previousMatch = 3,
    setSearchString = 7,
    showReplaceInterface = 12,
};

// Covers the find bar for a moment in a colour and fades out; it takes no input, so clicks
// reach the find bar's controls below it.
class FindBarFlashOverlay : public Gtk::Widget {
public:
    explicit FindBarFlashOverlay(Gdk::RGBA color);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Gdk::RGBA color_;
};

// The editor's own find bar over its text: a search field with previous and next, a match
// count, and a replace row. Matching is case-insensitive and searches the exact UTF-16 text.
class SourceEditorFindBar : public Gtk::Overlay {
public:
    SourceEditorFindBar();
    ~SourceEditorFindBar() override;

    void attach(SourceTextBuffer* buffer, Gtk::TextView* textView);
    // Selects a UTF-16 range and brings it into view (the editor's own way of doing it).
    std::function<void(int64_t location, int64_t length)> selectAndReveal;
    void perform(TextFinderAction action);

    bool isShown() const;
    bool isReplaceShown() const;
    std::u16string searchString() const;
    void setSearchString(const std::u16string& text);
    std::u16string replaceString() const;
    void setReplaceString(const std::u16string& text);
    Gtk::SearchEntry& searchEntry() { return searchEntry_; }
    Gtk::Label& matchLabel() { return matchLabel_; }

    // The text changed: the match count follows a moment later, not on every keystroke.
    void textChanged();
    void close();

    void findNext();
    void findPrevious();
    void replaceCurrent();
    void replaceAll();

    // Flashes the bar in `color` at alpha 0.55, fading out over 0.55 s.
    void flash(Gdk::RGBA color);
    int flashOverlayCount() const { return flashes_; }

private:
    // Matches of the search string as UTF-16 ranges, in text order.
    std::vector<std::pair<int64_t, int64_t>> matches() const;
    void select(std::pair<int64_t, int64_t> range);
    void search(bool forward, bool fromSelectionStart);
    void updateMatchLabel();
    void removeFlash(FindBarFlashOverlay* overlay);

    SourceTextBuffer* buffer_ = nullptr;
    Gtk::TextView* textView_ = nullptr;
    Gtk::SearchBar bar_;
    Gtk::Box rows_{Gtk::Orientation::VERTICAL, 4};
    Gtk::Box findRow_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Box replaceRow_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::SearchEntry searchEntry_;
    Gtk::Button previousButton_;
    Gtk::Button nextButton_;
    Gtk::Label matchLabel_;
    Gtk::Entry replaceEntry_;
    Gtk::Button replaceButton_{"Replace"};
    Gtk::Button replaceAllButton_{"All"};
    int flashes_ = 0;
    sigc::connection countRefresh_;
};

} // namespace tarnwick
