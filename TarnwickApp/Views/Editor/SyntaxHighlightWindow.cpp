#include "TarnwickApp/Views/Editor/SyntaxHighlightWindow.h"

#include "TarnwickApp/Views/Editor/TextViewRows.h"

#include <algorithm>
#include <cstdint>

namespace tarnwick {

namespace {

// Highlight tags reach this many UTF-16 units beyond the visible text on either side, so a
// short scroll needs no new tags; one very long line never makes the window the whole text.
constexpr int64_t highlightMarginUnits = 24000;
constexpr int highlightMarginLines = 120;
// Right after a large fold opens, the text view has not yet measured the shown lines and maps
// the whole former fold into the visible height; the window never reaches further than this
// past the top, and the next measurement (an adjustment change) moves it on.
constexpr int64_t highlightMaximumUnits = 32000;

} // namespace

void SyntaxHighlightWindow::attach(SourceTextBuffer& buffer, Gtk::TextView& view, const Tags& tags) {
    buffer_ = &buffer;
    view_ = &view;
    tags_ = &tags;
    start_ = buffer.create_mark(buffer.begin(), true);
    end_ = buffer.create_mark(buffer.begin(), false);
    touchedStart_ = buffer.create_mark(buffer.begin(), true);
    touchedEnd_ = buffer.create_mark(buffer.begin(), false);
}

std::pair<int64_t, int64_t> SyntaxHighlightWindow::visibleRange() {
    Gdk::Rectangle visible;
    view_->get_visible_rect(visible);
    Gtk::TextBuffer::iterator top, bottom;
    if (visible.get_height() <= 0) {
        top = buffer_->begin();
        bottom = buffer_->begin();
        bottom.forward_lines(highlightMarginLines);
    } else {
        // Up to the last character shown, not to the end of its line: the rest of a long
        // wrapped line is below the view, and a window that had to reach its end could never
        // hold it, nor stay put while the view scrolls within it.
        top = TextViewRows::rowStartAt(*view_, visible.get_y());
        bottom = TextViewRows::rowEndAt(*view_, visible.get_y() + visible.get_height());
    }
    return {buffer_->utf16Offset(top), buffer_->utf16Offset(bottom)};
}

std::pair<int64_t, int64_t> SyntaxHighlightWindow::appliedRange() {
    return {buffer_->utf16Offset(buffer_->get_iter_at_mark(start_)),
            buffer_->utf16Offset(buffer_->get_iter_at_mark(end_))};
}

void SyntaxHighlightWindow::clear() {
    auto start = buffer_->get_iter_at_mark(start_);
    auto end = buffer_->get_iter_at_mark(end_);
    if (start != end) {
        for (const auto& tag : *tags_) buffer_->remove_tag(tag, start, end);
    }
    buffer_->move_mark(start_, buffer_->begin());
    buffer_->move_mark(end_, buffer_->begin());
    followsRuns_ = false;
}

void SyntaxHighlightWindow::noteEdited(const Gtk::TextBuffer::iterator& start, const Gtk::TextBuffer::iterator& end) {
    if (!touched_) {
        buffer_->move_mark(touchedStart_, start);
        buffer_->move_mark(touchedEnd_, end);
        touched_ = true;
        return;
    }
    if (start < buffer_->get_iter_at_mark(touchedStart_)) buffer_->move_mark(touchedStart_, start);
    if (end > buffer_->get_iter_at_mark(touchedEnd_)) buffer_->move_mark(touchedEnd_, end);
}

bool SyntaxHighlightWindow::update(const std::vector<SyntaxColorRuns::Run>& runs,
                                   const std::vector<SyntaxColorRuns::Run>& previousRuns, int64_t previousLength) {
    using Run = SyntaxColorRuns::Run;
    auto [windowStart, windowEnd] = appliedRange();
    auto [visibleStart, visibleEnd] = visibleRange();
    if (windowEnd <= windowStart || visibleStart < windowStart || visibleEnd > windowEnd) return false;

    // Every edit since the tags were laid lies in [editStart, editEnd) of the current text; before
    // it the previous text is unchanged, after it shifted by `shift`.
    const int64_t shift = buffer_->utf16Length() - previousLength;
    int64_t editStart = windowStart, editEnd = windowStart;
    if (touched_) {
        editStart = buffer_->utf16Offset(buffer_->get_iter_at_mark(touchedStart_));
        editEnd = buffer_->utf16Offset(buffer_->get_iter_at_mark(touchedEnd_));
    }
    if (editEnd - shift < editStart) return false;  // the marks lost an edit: colour it all again
    auto toPrevious = [&](int64_t x) { return x < editStart ? x : (x >= editEnd ? x - shift : editStart); };

    // What the tags show now: the previous runs outside the edited stretch, in today's offsets.
    std::vector<Run> shown;
    auto [first, last] = SyntaxColorRuns::overlapping(previousRuns, toPrevious(windowStart), toPrevious(windowEnd));
    for (size_t i = first; i < last; ++i) {
        const Run& run = previousRuns[i];
        if (run.start < editStart) shown.push_back({run.start, std::min(run.end, editStart), run.kind});
        if (run.end > editEnd - shift) shown.push_back({std::max(run.start, editEnd - shift) + shift, run.end + shift, run.kind});
    }
    std::vector<std::pair<int64_t, int64_t>> stale;
    if (editEnd > editStart) stale.emplace_back(editStart, editEnd);
    // Where the shown colours and the new runs disagree, position by position.
    auto [newFirst, newLast] = SyntaxColorRuns::overlapping(runs, windowStart, windowEnd);
    size_t i = 0, j = newFirst;
    for (int64_t at = windowStart; at < windowEnd;) {
        while (i < shown.size() && shown[i].end <= at) ++i;
        while (j < newLast && runs[j].end <= at) ++j;
        const bool inShown = i < shown.size() && shown[i].start <= at;
        const bool inNew = j < newLast && runs[j].start <= at;
        const int64_t shownNext = inShown ? shown[i].end : (i < shown.size() ? shown[i].start : windowEnd);
        const int64_t newNext = inNew ? runs[j].end : (j < newLast ? runs[j].start : windowEnd);
        const int64_t next = std::min({shownNext, newNext, windowEnd});
        if (inShown != inNew || (inShown && shown[i].kind != runs[j].kind)) stale.emplace_back(at, next);
        at = next;
    }
    std::sort(stale.begin(), stale.end());
    std::vector<std::pair<int64_t, int64_t>> merged;
    for (size_t k = 0; k < stale.size(); ++k) {
        int64_t a = std::max(stale[k].first, windowStart), b = std::min(stale[k].second, windowEnd);
        while (k + 1 < stale.size() && stale[k + 1].first <= b) b = std::min(std::max(b, stale[++k].second), windowEnd);
        if (b > a) merged.emplace_back(a, b);
    }
    // From the end back, as applyHighlightWindow lays them.
    for (auto range = merged.rbegin(); range != merged.rend(); ++range) {
        const auto [a, b] = *range;
        const auto from = buffer_->iterAtUTF16Offset(a), to = buffer_->iterAtUTF16Offset(b);
        for (const auto& tag : *tags_) buffer_->remove_tag(tag, from, to);
        auto [runFirst, runLast] = SyntaxColorRuns::overlapping(runs, a, b);
        for (size_t r = runLast; r-- > runFirst;) {
            buffer_->apply_tag((*tags_)[static_cast<size_t>(runs[r].kind)],
                               buffer_->iterAtUTF16Offset(std::max(runs[r].start, a)),
                               buffer_->iterAtUTF16Offset(std::min(runs[r].end, b)));
        }
    }
    touched_ = false;
    return true;
}

void SyntaxHighlightWindow::apply(const std::vector<SyntaxColorRuns::Run>& runs,
                                  const std::vector<HTMLFoldRegion>& foldRegions,
                                  const std::set<std::string>& foldedRegionIDs, bool force) {
    auto [visibleStart, visibleEnd] = visibleRange();
    auto [appliedStart, appliedEnd] = appliedRange();
    if (!force && appliedStart <= visibleStart && visibleEnd <= appliedEnd && appliedEnd > appliedStart) return;

    clear();
    auto lineStart = buffer_->iterAtUTF16Offset(visibleStart);
    lineStart.backward_lines(highlightMarginLines);
    auto lineEnd = buffer_->iterAtUTF16Offset(visibleEnd);
    lineEnd.forward_lines(highlightMarginLines);
    int64_t start = std::max(buffer_->utf16Offset(lineStart), visibleStart - highlightMarginUnits);
    int64_t end = std::min({buffer_->utf16Offset(lineEnd), visibleEnd + highlightMarginUnits,
                            visibleStart + highlightMaximumUnits});
    if (end <= start) return;

    // Folded text is not drawn, so it gets no tags either; unfolding re-applies the window.
    std::vector<std::pair<int64_t, int64_t>> hidden;
    for (const auto& region : foldRegions) {
        if (!foldedRegionIDs.contains(region.id)) continue;
        int64_t a = static_cast<int64_t>(region.hiddenRange.location);
        hidden.emplace_back(a, a + static_cast<int64_t>(region.hiddenRange.length));
    }
    std::sort(hidden.begin(), hidden.end());
    auto isHidden = [&](int64_t offset) {
        auto it = std::upper_bound(hidden.begin(), hidden.end(), std::make_pair(offset, INT64_MAX));
        for (auto scan = hidden.begin(); scan != it; ++scan)
            if (scan->first <= offset && offset < scan->second) return true;
        return false;
    };

    // Laid from the end back: each tag makes the text view find its place by walking the line
    // from its start past every tag already there, and in one long line (a minified page)
    // thousands of tags laid from the front made that walk longer each time; from the back it
    // passes none.
    auto [first, last] = SyntaxColorRuns::overlapping(runs, start, end);
    for (size_t i = last; i-- > first;) {
        const auto& run = runs[i];
        int64_t a = std::max(run.start, start), b = std::min(run.end, end);
        if (!hidden.empty() && isHidden(a) && isHidden(b - 1)) continue;
        buffer_->apply_tag((*tags_)[static_cast<size_t>(run.kind)], buffer_->iterAtUTF16Offset(a),
                           buffer_->iterAtUTF16Offset(b));
    }
    buffer_->move_mark(start_, buffer_->iterAtUTF16Offset(start));
    buffer_->move_mark(end_, buffer_->iterAtUTF16Offset(end));
    followsRuns_ = hidden.empty();
    touched_ = false;
}

} // namespace tarnwick
