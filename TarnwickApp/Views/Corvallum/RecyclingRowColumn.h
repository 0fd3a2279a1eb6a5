#pragma once
#include <gtkmm/adjustment.h>
#include <gtkmm/widget.h>

#include <functional>
#include <vector>

namespace tarnwick {

// A column of `count` rows of varying height inside a scrolled window that makes widgets only
// for the rows in view and rebinds them as the view scrolls. A row's height is measured when
// it first comes into view (at the column's width); rows not seen yet count with the average
// of those measured. GTK's own list view binds two hundred rows whatever the view shows, which
// for rows of wrapped text costs far more than a screenful.
class RecyclingRowColumn : public Gtk::Widget {
public:
    RecyclingRowColumn();
    ~RecyclingRowColumn() override;

    // Makes an unbound row; called as the pool grows.
    std::function<Gtk::Widget*()> makeRow;
    // Shows row `index` in `row`.
    std::function<void(Gtk::Widget& row, size_t index)> bindRow;

    // The scrolled window's vertical adjustment: the column places rows for its visible span.
    void setAdjustment(const Glib::RefPtr<Gtk::Adjustment>& adjustment);
    // A new set of rows: forgets every measured height.
    void setCount(size_t count);
    // Rebinds the rows in view (their content changed, not their number).
    void rebindVisible();
    size_t count() const { return count_; }
    // The rows in view and the index each shows.
    std::vector<std::pair<size_t, Gtk::Widget*>> visibleRows() const;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    struct Slot {
        Gtk::Widget* widget;
        size_t index;
        bool bound;
    };
    int heightOf(size_t index) const;
    int estimate() const;
    Slot& slotFor(size_t index, std::vector<bool>& taken);

    size_t count_ = 0;
    Glib::RefPtr<Gtk::Adjustment> adjustment_;
    sigc::connection adjustmentChanged_;
    sigc::connection pageSizeChanged_;
    // The page size the rows in view were placed for.
    double placedPageSize_ = 0;
    std::vector<Slot> pool_;
    // Heights measured at `measuredWidth_`; -1 while unknown.
    std::vector<int> heights_;
    int measuredWidth_ = -1;
    long long measuredSum_ = 0;
    size_t measuredCount_ = 0;
    sigc::connection pendingResize_;
    sigc::connection pendingPlacement_;
};

} // namespace tarnwick
