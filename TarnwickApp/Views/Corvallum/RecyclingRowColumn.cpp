#include "TarnwickApp/Views/Corvallum/RecyclingRowColumn.h"

#include <glibmm/main.h>

#include <algorithm>

namespace tarnwick {

namespace {
constexpr int defaultRowHeight = 56;
}

RecyclingRowColumn::RecyclingRowColumn() : Glib::ObjectBase("TarnwickRecyclingRowColumn") {
    set_overflow(Gtk::Overflow::HIDDEN);
}

RecyclingRowColumn::~RecyclingRowColumn() {
    adjustmentChanged_.disconnect();
    pageSizeChanged_.disconnect();
    pendingPreparation_.disconnect();
    for (auto& slot : pool_) {
        slot.widget->unparent();
        delete slot.widget;
    }
}

void RecyclingRowColumn::setAdjustment(const Glib::RefPtr<Gtk::Adjustment>& adjustment) {
    adjustmentChanged_.disconnect();
    pageSizeChanged_.disconnect();
    adjustment_ = adjustment;
    if (!adjustment_) return;
    // The rows already bound around the view move with it at once; rows for the new place are
    // bound before the next frame.
    adjustmentChanged_ = adjustment_->signal_value_changed().connect([this] {
        queue_allocate();
        schedulePreparation();
    });
    // A taller view changes only the page size, and that while the viewport is being allocated,
    // after it allocated the column: the new room gets its rows once that allocation is over.
    pageSizeChanged_ = adjustment_->signal_changed().connect([this] {
        if (adjustment_->get_page_size() != preparedPageSize_) schedulePreparation();
    });
}

void RecyclingRowColumn::setCount(size_t count) {
    count_ = count;
    heights_.assign(count, -1);
    measuredSum_ = 0;
    measuredCount_ = 0;
    for (auto& slot : pool_) slot.bound = false;
    queue_resize();
    schedulePreparation();
}

void RecyclingRowColumn::rebindVisible() {
    // Rows bound around the view too: they show without a new binding once scrolled to.
    for (auto& slot : pool_) {
        if (slot.bound && bindRow) bindRow(*slot.widget, slot.index);
    }
}

std::vector<std::pair<size_t, Gtk::Widget*>> RecyclingRowColumn::visibleRows() const {
    std::vector<std::pair<size_t, Gtk::Widget*>> rows;
    for (const auto& slot : pool_) {
        if (slot.bound && slot.widget->get_child_visible()) rows.emplace_back(slot.index, slot.widget);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

Gtk::SizeRequestMode RecyclingRowColumn::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

int RecyclingRowColumn::estimate() const {
    return measuredCount_ ? static_cast<int>(measuredSum_ / static_cast<long long>(measuredCount_)) : defaultRowHeight;
}

int RecyclingRowColumn::heightOf(size_t index) const { return heights_[index] >= 0 ? heights_[index] : estimate(); }

void RecyclingRowColumn::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                       int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        // As wide as a row needs at least; every row takes the width it is given.
        minimum = natural = 0;
        if (!pool_.empty()) {
            int min = 0, nat = 0, a = 0, b = 0;
            pool_.front().widget->measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, a, b);
            minimum = min;
            natural = std::max(min, nat);
        }
        return;
    }
    long long total = 0;
    for (size_t i = 0; i < count_; ++i) total += heightOf(i);
    minimum = natural = static_cast<int>(std::min<long long>(total, 1 << 30));
}

RecyclingRowColumn::Slot& RecyclingRowColumn::slotFor(size_t index, std::vector<bool>& taken, size_t first, size_t end) {
    auto pick = [&](auto&& accept) -> Slot* {
        for (size_t s = 0; s < pool_.size(); ++s) {
            if (!taken[s] && accept(pool_[s])) {
                taken[s] = true;
                return &pool_[s];
            }
        }
        return nullptr;
    };
    // The row that already shows this index, else one that shows nothing or a row that is not
    // wanted, else any free row; else a new one.
    if (auto* slot = pick([&](const Slot& s) { return s.bound && s.index == index; })) return *slot;
    auto* slot = pick([&](const Slot& s) { return !s.bound || s.index < first || s.index >= end; });
    if (!slot) slot = pick([](const Slot&) { return true; });
    if (!slot) {
        auto* widget = makeRow ? makeRow() : nullptr;
        widget->set_parent(*this);
        widget->set_child_visible(false);
        pool_.push_back({widget, index, false});
        taken.push_back(true);
        slot = &pool_.back();
    }
    if (!slot->bound || slot->index != index) {
        slot->index = index;
        slot->bound = true;
        if (bindRow) bindRow(*slot->widget, index);
    }
    return *slot;
}

RecyclingRowColumn::Slot* RecyclingRowColumn::slotShowing(size_t index) {
    for (auto& slot : pool_) {
        if (slot.bound && slot.index == index) return &slot;
    }
    return nullptr;
}

std::pair<double, double> RecyclingRowColumn::viewSpan() const {
    if (adjustment_ && adjustment_->get_page_size() > 0) return {adjustment_->get_value(), adjustment_->get_page_size()};
    return {0, get_height()};
}

bool RecyclingRowColumn::measureRow(size_t index, Gtk::Widget& row, int& height) {
    int min = 0, nat = 0, a = 0, b = 0;
    row.measure(Gtk::Orientation::VERTICAL, measuredWidth_, min, nat, a, b);
    height = std::max(min, nat);
    if (heights_[index] == height) return false;
    if (heights_[index] < 0) {
        ++measuredCount_;
    } else {
        measuredSum_ -= heights_[index];
    }
    measuredSum_ += height;
    heights_[index] = height;
    return true;
}

void RecyclingRowColumn::schedulePreparation() {
    if (pendingPreparation_.connected()) return;
    // A high idle runs before the frame clock's next frame (which is lower in priority), so rows
    // bound for an event are laid out and drawn in the frame that follows it.
    pendingPreparation_ = Glib::signal_idle().connect(
        [this] {
            prepare();
            return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
}

void RecyclingRowColumn::prepare() {
    pendingPreparation_.disconnect();
    preparedPageSize_ = adjustment_ ? adjustment_->get_page_size() : 0;
    auto [top, span] = viewSpan();
    // Before the first allocation the view's height is unknown: a screenful is a guess.
    if (span <= 0) span = 12.0 * defaultRowHeight;
    // Rows half a view away are bound too: a scroll that moves less shows rows already bound
    // before this runs again.
    const double from = top - span / 2, to = top + span + span / 2;
    // The rows wanted by the heights known now: rows bound to them keep their binding.
    size_t first = 0, end = 0;
    {
        long long y = 0;
        for (; first < count_ && static_cast<double>(y + heightOf(first)) <= from; ++first) y += heightOf(first);
        for (end = first; end < count_ && static_cast<double>(y) < to; ++end) y += heightOf(end);
    }
    std::vector<bool> taken(pool_.size(), false);
    bool heightsChanged = sizeChanged_;
    sizeChanged_ = false;
    long long y = 0;
    for (size_t i = 0; i < count_; ++i) {
        int rowHeight = heightOf(i);
        if (static_cast<double>(y + rowHeight) <= from) {
            y += rowHeight;
            continue;
        }
        if (static_cast<double>(y) >= to) break;
        auto& slot = slotFor(i, taken, first, end);
        // Measured at the width the column was last given; until then the allocation measures.
        if (measuredWidth_ > 0) heightsChanged = measureRow(i, *slot.widget, rowHeight) || heightsChanged;
        y += rowHeight;
    }
    if (heightsChanged) {
        queue_resize();
    } else {
        queue_allocate();
    }
}

void RecyclingRowColumn::size_allocate_vfunc(int width, int height, int) {
    if (width != measuredWidth_) {
        heights_.assign(count_, -1);
        measuredSum_ = 0;
        measuredCount_ = 0;
        measuredWidth_ = width;
    }
    auto [top, span] = viewSpan();
    if (span <= 0) span = height;
    // Only rows already bound are placed: binding one here would ask the window for a new size
    // while it is being laid out. A row in view that is not bound yet is bound before the next
    // frame.
    std::vector<bool> placed(pool_.size(), false);
    bool missing = false;
    long long y = 0;
    for (size_t i = 0; i < count_; ++i) {
        int rowHeight = heightOf(i);
        if (static_cast<double>(y + rowHeight) <= top) {
            y += rowHeight;
            continue;
        }
        if (static_cast<double>(y) >= top + span) break;
        auto* slot = slotShowing(i);
        if (!slot) {
            missing = true;
            y += rowHeight;
            continue;
        }
        const int estimated = rowHeight;
        if (measureRow(i, *slot->widget, rowHeight) && rowHeight != estimated) sizeChanged_ = true;
        placed[static_cast<size_t>(slot - pool_.data())] = true;
        slot->widget->set_child_visible(true);
        slot->widget->size_allocate(Gtk::Allocation(0, static_cast<int>(y), width, rowHeight), -1);
        y += rowHeight;
    }
    for (size_t s = 0; s < pool_.size(); ++s) {
        if (!placed[s]) pool_[s].widget->set_child_visible(false);
    }
    // Measured rows change the column's height: it is asked for again once this is over.
    if (missing || sizeChanged_) schedulePreparation();
}

} // namespace tarnwick
