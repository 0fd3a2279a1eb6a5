#pragma once
#include "TarnwickCore/Syntax/HTMLFoldRegion.h"

#include <gtkmm/gestureclick.h>
#include <gtkmm/textview.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

class SourceTextBuffer;

// The editor's gutter, set as the text view's left gutter: the line-feed line number of every
// visible line and, on the first line of each foldable element, a fold marker ("v" open,
// ">" folded). A click within 20 pixels of the left edge toggles the marker region of the line
// under it. The gutter keeps copies of what the editor hands it and decides nothing itself.
class LineNumberSidebarView : public Gtk::Widget {
public:
    static constexpr int gutterWidth = 48;
    static constexpr int numberTrailingInset = 8;  // numbers end this far from the right edge
    static constexpr int markerX = 7;

    LineNumberSidebarView();

    // The editor's text view and buffer, whose layout and line index the gutter follows.
    void setTextView(Gtk::TextView* textView, SourceTextBuffer* buffer);

    // Shared, not copied: the editor replaces them after every key.
    void setFoldRegions(std::shared_ptr<const std::vector<HTMLFoldRegion>> regions);
    const std::vector<HTMLFoldRegion>& foldRegions() const { return *foldRegions_; }
    void setFoldedRegionIDs(std::set<std::string> ids);
    const std::set<std::string>& foldedRegionIDs() const { return foldedRegionIDs_; }
    std::function<void(const std::string&)> onToggleFold;

    // One drawn line: its number, its top in gutter coordinates, its height, and its marker
    // ('v', '>' or 0). Drawing and clicks both walk these.
    struct VisibleLine {
        int64_t number = 0;
        double y = 0;
        double height = 0;
        char marker = 0;
        friend bool operator==(const VisibleLine&, const VisibleLine&) = default;
    };
    std::vector<VisibleLine> visibleLines() const;
    // The lines as the gutter last drew them (for tests: what the user sees beside the text).
    const std::vector<VisibleLine>& drawnLines() const { return drawnLines_; }

    // The region a click at (x, y) in gutter coordinates toggles, if any.
    const HTMLFoldRegion* foldRegionAt(double x, double y) const;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

    // The fonts of the numbers and of the fold markers.
    Pango::FontDescription numberFont();
    Pango::FontDescription markerFont() const;

private:
    Pango::FontDescription smallSystemFont() const;
    std::pair<int64_t, int64_t> lineNumberAndStartForIter(const Gtk::TextBuffer::const_iterator& iter) const;
    // The outermost region whose opening tag is on the 1-based `line`, if any.
    const HTMLFoldRegion* foldRegionStartingAt(int64_t line) const;

    Gtk::TextView* textView_ = nullptr;
    SourceTextBuffer* buffer_ = nullptr;
    std::shared_ptr<const std::vector<HTMLFoldRegion>> foldRegions_ = std::make_shared<const std::vector<HTMLFoldRegion>>();
    std::set<std::string> foldedRegionIDs_;
    Glib::RefPtr<Gtk::GestureClick> click_;
    std::optional<Pango::FontDescription> numberFont_;
    std::vector<VisibleLine> drawnLines_;
};

} // namespace tarnwick
