/*
 * Draws the text view's left gutter, with line numbers and fold markers for the visible lines, and
 * turns primary clicks on a marker into onToggleFold calls. visibleLines() walks the text view's
 * layout from the top of its visible rectangle and feeds both snapshot_vfunc and foldRegionAt, so
 * drawing and hit-testing agree. Fold regions are kept sorted by start line, outermost first, so
 * foldRegionStartingAt can use a binary search. Until setTextView is called, both paths return
 * nothing.
 */
#include "TarnwickApp/Views/Editor/LineNumberSidebarView.h"

#include "TarnwickApp/Views/Editor/SourceEditorPalette.h"
#include "TarnwickApp/Views/Editor/SourceTextBuffer.h"
#include "TarnwickApp/Views/Editor/TextViewRows.h"

#include <gtkmm/settings.h>
#include <gtkmm/snapshot.h>
#include <pangomm/layout.h>

#include <algorithm>

namespace tarnwick {

namespace {

// Moves the snapshot origin; callers wrap it in save()/restore() so each layout is placed from the
// widget's origin.
void translate(const Glib::RefPtr<Gtk::Snapshot>& snapshot, float x, float y) {
    graphene_point_t point = GRAPHENE_POINT_INIT(x, y);
    gtk_snapshot_translate(snapshot->gobj(), &point);
}

} // namespace

LineNumberSidebarView::LineNumberSidebarView() : Glib::ObjectBase("TarnwickLineNumberSidebarView") {
    add_css_class("tarnwick-line-gutter");
    set_size_request(gutterWidth, -1);
    click_ = Gtk::GestureClick::create();
    click_->set_button(GDK_BUTTON_PRIMARY);
    click_->signal_pressed().connect([this](int, double x, double y) {
        const HTMLFoldRegion* region = foldRegionAt(x, y);
        if (!region) return;  // not claimed: the click goes on as a plain click
        click_->set_state(Gtk::EventSequenceState::CLAIMED);
        // The id is copied first so it stays valid if the handler gives the gutter a new region
        // list through setFoldRegions.
        std::string id = region->id;
        if (onToggleFold) onToggleFold(id);
    });
    add_controller(click_);
}

void LineNumberSidebarView::setTextView(Gtk::TextView* textView, SourceTextBuffer* buffer) {
    textView_ = textView;
    buffer_ = buffer;
    queue_draw();
}

void LineNumberSidebarView::setFoldRegions(std::shared_ptr<const std::vector<HTMLFoldRegion>> regions) {
    // A null list becomes an empty one, so foldRegions_ is never null and the lookups need no
    // check.
    foldRegions_ = regions ? std::move(regions) : std::make_shared<const std::vector<HTMLFoldRegion>>();
    // By start line, the longest first: the outermost element owns the marker. The analysis
    // gives them so; they are looked up in place, as a large page's tens of thousands of regions
    // come again with every key.
    auto outermostFirst = [](const HTMLFoldRegion& a, const HTMLFoldRegion& b) {
        if (a.startLine != b.startLine) return a.startLine < b.startLine;
        return a.fullRange.length > b.fullRange.length;
    };
    // Only an unsorted list is copied; the stable sort keeps the given order among regions that
    // tie on both line and length.
    if (!std::ranges::is_sorted(*foldRegions_, outermostFirst)) {
        auto sorted = *foldRegions_;
        std::ranges::stable_sort(sorted, outermostFirst);
        foldRegions_ = std::make_shared<const std::vector<HTMLFoldRegion>>(std::move(sorted));
    }
    queue_draw();
}

void LineNumberSidebarView::setFoldedRegionIDs(std::set<std::string> ids) {
    foldedRegionIDs_ = std::move(ids);
    queue_draw();
}

Gtk::SizeRequestMode LineNumberSidebarView::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void LineNumberSidebarView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                          int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? gutterWidth : 0;
    minimumBaseline = naturalBaseline = -1;
}

Pango::FontDescription LineNumberSidebarView::smallSystemFont() const {
    // The desktop's interface font (not the editor's monospace one) at the small size, about
    // 85 percent of the regular one.
    Pango::FontDescription font("Sans 10");
    if (auto settings = Gtk::Settings::get_default()) {
        Glib::ustring name = settings->property_gtk_font_name().get_value();
        if (!name.empty()) font = Pango::FontDescription(name);
    }
    // A font name without a size falls back to 10 points. Example: 11 pt is 11264 Pango units, so
    // the small size is 11264 * 85 / 100 = 9574, about 9.35 pt.
    if (font.get_size() <= 0) font.set_size(10 * PANGO_SCALE);
    const int small = font.get_size() * 85 / 100;
    if (font.get_size_is_absolute()) font.set_absolute_size(small);
    else font.set_size(small);
    font.set_weight(Pango::Weight::NORMAL);
    font.set_style(Pango::Style::NORMAL);
    return font;
}

Pango::FontDescription LineNumberSidebarView::markerFont() const {
    Pango::FontDescription font = smallSystemFont();
    // Same size as the numbers' base font, but monospace so 'v' and '>' take the same width.
    font.set_family("Monospace");
    font.set_weight(Pango::Weight::MEDIUM);
    return font;
}

Pango::FontDescription LineNumberSidebarView::numberFont() {
    // Measured once: the interface font does not change while the editor lives.
    if (numberFont_) return *numberFont_;
    // Four digits must end clear of the fold marker and five must fit the gutter, so the
    // numbers take the narrow cut of the font where there is one, and shrink only as far as
    // four digits still need.
    Pango::FontDescription font = smallSystemFont();
    font.set_stretch(Pango::Stretch::SEMI_CONDENSED);
    auto measure = create_pango_layout("v");
    measure->set_font_description(markerFont());
    int markerWidth = 0, height = 0;
    measure->get_pixel_size(markerWidth, height);
    // The space left for the numbers between the marker (plus 2 pixels) and the right inset. With
    // a marker 8 pixels wide: 48 - 8 - (7 + 8 + 2) = 23.
    const int room = gutterWidth - numberTrailingInset - (markerX + markerWidth + 2);
    measure->set_font_description(font);
    Pango::AttrList digits;
    auto tabular = Pango::Attribute::create_attr_font_features("tnum");
    digits.insert(tabular);
    measure->set_attributes(digits);
    measure->set_text("0000");
    int fourDigits = 0;
    measure->get_pixel_size(fourDigits, height);
    // Shrinks the font in proportion: if "0000" measures 28 pixels and room is 23, the size
    // becomes 23/28 of itself. The product is formed in 64 bits before the division. A room of
    // zero or less leaves the size alone.
    if (fourDigits > room && room > 0) {
        const int size = static_cast<int>(static_cast<int64_t>(font.get_size()) * room / fourDigits);
        if (font.get_size_is_absolute()) font.set_absolute_size(size);
        else font.set_size(size);
    }
    numberFont_ = font;
    return font;
}

std::pair<int64_t, int64_t> LineNumberSidebarView::lineNumberAndStartForIter(
    const Gtk::TextBuffer::const_iterator& iter) const {
    // The offset is clamped to the text, so an iterator at the end still maps to the last line.
    // The pair is the 1-based line number and that line's start offset.
    int64_t offset = std::clamp<int64_t>(buffer_->utf16Offset(iter), 0, buffer_->utf16Length());
    int64_t index = buffer_->lineIndexContaining(offset);
    return {index + 1, buffer_->lineStarts()[static_cast<size_t>(index)]};
}

std::vector<LineNumberSidebarView::VisibleLine> LineNumberSidebarView::visibleLines() const {
    std::vector<VisibleLine> lines;
    if (!textView_ || !buffer_) return lines;
    Gdk::Rectangle visible;
    textView_->get_visible_rect(visible);
    auto toGutterY = [&](int bufferY) {
        int wx = 0, wy = 0;
        textView_->buffer_to_window_coords(Gtk::TextWindowType::LEFT, 0, bufferY, wx, wy);
        return static_cast<double>(wy);
    };
    if (buffer_->get_char_count() == 0) {
        int y = 0, height = 0;
        textView_->get_line_yrange(buffer_->begin(), y, height);
        lines.push_back({1, toGutterY(y), static_cast<double>(height), 0});
        return lines;
    }

    Gtk::TextBuffer::const_iterator iter;
    int lineTop = 0;
    // Starts at the buffer line under the top of the visible rectangle; lines are walked downward
    // until one starts at or below the bottom.
    textView_->get_line_at_y(iter, visible.get_y(), lineTop);
    int64_t lastDrawn = 0;
    const int bottom = visible.get_y() + visible.get_height();
    for (bool last = false;;) {
        int y = 0, height = 0;
        textView_->get_line_yrange(iter, y, height);
        if (y >= bottom) break;
        // A line wholly inside a fold has no height: nothing of it is shown.
        if (height > 0) {
            auto [number, start] = lineNumberAndStartForIter(iter);
            // The numbers come from the buffer's own line index, not from GTK's lines, so
            // consecutive GTK lines can yield the same number; only the first of them is drawn.
            if (number != lastDrawn) {
                int top = y;
                if (top < visible.get_y()) {
                    // A wrapped line cut by the top edge shows its number at its first visible row.
                    Gtk::TextBuffer::const_iterator row = TextViewRows::rowStartAt(*textView_, visible.get_y());
                    Gdk::Rectangle location;
                    textView_->get_iter_location(row, location);
                    top = std::max(y, location.get_y());
                }
                char marker = 0;
                // A marker shows only when some region starts on this line: '>' when its id is
                // folded, 'v' otherwise.
                if (const auto* region = foldRegionStartingAt(number))
                    marker = foldedRegionIDs_.contains(region->id) ? '>' : 'v';
                // The height runs from the drawn top to the line's bottom, so a line cut by the
                // top edge is shorter by the cut part.
                lines.push_back({number, toGutterY(top), static_cast<double>(y + height - top), marker});
                lastDrawn = number;
            }
        }
        const int line = iter.get_line();
        // last is set only by the step onto the empty final line, so the body runs once more for
        // that line and then the loop ends.
        if (last) break;
        if (!iter.forward_line()) {
            // The step onto an empty last line (after a final line feed) reports the end as well:
            // that line is drawn too, as the last.
            if (!(iter.is_end() && iter.get_line() > line)) break;
            last = true;
        }
    }
    return lines;
}

const HTMLFoldRegion* LineNumberSidebarView::foldRegionStartingAt(int64_t line) const {
    // lower_bound by start line finds the first region on that line, which the sort order makes
    // the outermost.
    auto found = std::ranges::lower_bound(*foldRegions_, line, {},
                                          [](const HTMLFoldRegion& region) { return int64_t(region.startLine); });
    return found != foldRegions_->end() && found->startLine == line ? &*found : nullptr;
}

const HTMLFoldRegion* LineNumberSidebarView::foldRegionAt(double x, double y) const {
    // Only the leftmost 20 pixels, where the markers sit, take clicks.
    if (x > 20) return nullptr;
    for (const auto& line : visibleLines()) {
        // The hit area reaches 2 pixels past each edge; the upper line wins where two overlap.
        if (y >= line.y - 2 && y < line.y + line.height + 2) {
            // A hit on a line without a marker returns null at once; a lower line whose area
            // overlaps is not tried.
            return foldRegionStartingAt(line.number);
        }
    }
    return nullptr;
}

void LineNumberSidebarView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double width = get_width();
    const double height = get_height();
    snapshot->append_color(SourceEditorPalette::rgba(SourceEditorColors::gutterBackground),
                           Gdk::Rectangle(0, 0, static_cast<int>(width), static_cast<int>(height)));
    snapshot->append_color(SourceEditorPalette::rgba(SourceEditorColors::gutterSeparator),
                           Gdk::Rectangle(static_cast<int>(width) - 1, 0, 1, static_cast<int>(height)));
    // Cleared before the early return, so drawnLines() is empty while no text view is set.
    drawnLines_.clear();
    if (!textView_ || !buffer_) return;

    auto numberLayout = create_pango_layout("");
    numberLayout->set_font_description(numberFont());
    Pango::AttrList digits;
    auto tabular = Pango::Attribute::create_attr_font_features("tnum");
    digits.insert(tabular);
    numberLayout->set_attributes(digits);
    auto markerLayout = create_pango_layout("");
    markerLayout->set_font_description(markerFont());

    const Gdk::RGBA numberColor = SourceEditorPalette::secondaryText();
    const Gdk::RGBA markerColor = SourceEditorPalette::rgba(SourceEditorColors::foldMarker);
    drawnLines_ = visibleLines();
    for (const auto& line : drawnLines_) {
        if (line.y + line.height < 0 || line.y > height) continue;
        numberLayout->set_text(std::to_string(line.number));
        int textWidth = 0, textHeight = 0;
        numberLayout->get_pixel_size(textWidth, textHeight);
        snapshot->save();
        // Right-aligns each number: its left edge is the width minus its measured width minus the
        // inset.
        translate(snapshot, static_cast<float>(width - textWidth - numberTrailingInset), static_cast<float>(line.y));
        snapshot->append_layout(numberLayout, numberColor);
        snapshot->restore();
        if (line.marker) {
            markerLayout->set_text(std::string(1, line.marker));
            snapshot->save();
            translate(snapshot, markerX, static_cast<float>(line.y));
            snapshot->append_layout(markerLayout, markerColor);
            snapshot->restore();
        }
    }
}

} // namespace tarnwick
