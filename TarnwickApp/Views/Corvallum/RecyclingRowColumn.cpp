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
    pendingResize_.disconnect();
    pendingPlacement_.disconnect();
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
    adjustmentChanged_ = adjustment_->signal_value_changed().connect([this] { queue_allocate(); });
    // A taller view changes only the page size: the column keeps its own size then, so GTK
    // would not allocate it again and the new room would stay without rows. The page size
    // changes while the viewport is being allocated, after it allocated the column: a request
    // made then is dropped with the viewport's own, and the column would be drawn unallocated.
    // It is made once that allocation is over.
    pageSizeChanged_ = adjustment_->signal_changed().connect([this] {
        if (adjustment_->get_page_size() == placedPageSize_ || pendingPlacement_.connected()) return;
        pendingPlacement_ = Glib::signal_idle().connect(
            [this] {
                queue_allocate();
                return false;
            },
            Glib::PRIORITY_HIGH_IDLE);
    });
}

void RecyclingRowColumn::setCount(size_t count) {
    count_ = count;
    heights_.assign(count, -1);
    measuredSum_ = 0;
    measuredCount_ = 0;
    for (auto& slot : pool_) slot.bound = false;
    queue_resize();
}

void RecyclingRowColumn::rebindVisible() {
    for (auto& slot : pool_) {
        if (slot.bound && slot.widget->get_child_visible() && bindRow) bindRow(*slot.widget, slot.index);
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

RecyclingRowColumn::Slot& RecyclingRowColumn::slotFor(size_t index, std::vector<bool>& taken) {
    auto pick = [&](auto&& accept) -> Slot* {
        for (size_t s = 0; s < pool_.size(); ++s) {
            if (!taken[s] && accept(pool_[s])) {
                taken[s] = true;
                return &pool_[s];
            }
        }
        return nullptr;
    };
    // The row that already shows this index, else one that shows nothing or a row above the
    // view, else any free row; else a new one.
    if (auto* slot = pick([&](const Slot& s) { return s.bound && s.index == index; })) return *slot;
    auto* slot = pick([&](const Slot& s) { return !s.bound || s.index < index; });
    if (!slot) slot = pick([](const Slot&) { return true; });
    if (!slot) {
        auto* widget = makeRow ? makeRow() : nullptr;
        widget->set_parent(*this);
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

void RecyclingRowColumn::size_allocate_vfunc(int width, int height, int) {
    if (width != measuredWidth_) {
        heights_.assign(count_, -1);
        measuredSum_ = 0;
        measuredCount_ = 0;
        measuredWidth_ = width;
    }
    double top = 0, span = height;
    if (adjustment_ && adjustment_->get_page_size() > 0) {
        top = adjustment_->get_value();
        span = adjustment_->get_page_size();
    }
    placedPageSize_ = adjustment_ ? adjustment_->get_page_size() : 0;
    std::vector<bool> taken(pool_.size(), false);
    bool heightsChanged = false;
    long long y = 0;
    for (size_t i = 0; i < count_; ++i) {
        int rowHeight = heightOf(i);
        if (static_cast<double>(y + rowHeight) <= top) {
            y += rowHeight;
            continue;
        }
        if (static_cast<double>(y) >= top + span) break;
        auto& slot = slotFor(i, taken);
        int min = 0, nat = 0, a = 0, b = 0;
        slot.widget->measure(Gtk::Orientation::VERTICAL, width, min, nat, a, b);
        const int measured = std::max(min, nat);
        if (heights_[i] != measured) {
            if (heights_[i] < 0) {
                ++measuredCount_;
            } else {
                measuredSum_ -= heights_[i];
            }
            measuredSum_ += measured;
            heights_[i] = measured;
            heightsChanged = heightsChanged || measured != rowHeight;
        }
        slot.widget->set_child_visible(true);
        slot.widget->size_allocate(Gtk::Allocation(0, static_cast<int>(y), width, measured), -1);
        y += measured;
    }
    for (size_t s = 0; s < pool_.size(); ++s) {
        if (!taken[s]) pool_[s].widget->set_child_visible(false);
    }
    // Measured rows change the column's height: ask again once this allocation is done.
    if (heightsChanged && !pendingResize_.connected()) {
        pendingResize_ = Glib::signal_idle().connect(
            [this] {
                queue_resize();
                return false;
            },
            Glib::PRIORITY_HIGH_IDLE);
    }
}

} // namespace tarnwick
