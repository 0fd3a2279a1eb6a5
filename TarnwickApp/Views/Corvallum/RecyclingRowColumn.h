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
// Rows are bound before the window is laid out, never while the column is allocated: a bound
// row's new texts ask every widget up to the window for a new size, and asked while the window
// is being laid out, that leaves the panes above needing an allocation when they are drawn.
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
    // Rebinds the rows it holds bound (their content changed, not their number).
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
    // Measures the row at the measured width and records its height; true when it changed.
    bool measureRow(size_t index, Gtk::Widget& row, int& height);
    // The row to show `index`, bound to it if it is not; rows showing an index from `first` to
    // before `end` are wanted and taken only for their own index or when no other is free.
    Slot& slotFor(size_t index, std::vector<bool>& taken, size_t first, size_t end);
    Slot* slotShowing(size_t index);
    // The span of the column the view shows: its top and height.
    std::pair<double, double> viewSpan() const;
    // Binds the rows in view and half a view above and below it, then asks for the layout
    // that places them; runs outside layout (see schedulePreparation).
    void prepare();
    // Runs prepare() before the next frame is laid out.
    void schedulePreparation();

    size_t count_ = 0;
    Glib::RefPtr<Gtk::Adjustment> adjustment_;
    sigc::connection adjustmentChanged_;
    sigc::connection pageSizeChanged_;
    // The page size the rows were bound for.
    double preparedPageSize_ = 0;
    std::vector<Slot> pool_;
    // Heights measured at `measuredWidth_`; -1 while unknown.
    std::vector<int> heights_;
    int measuredWidth_ = -1;
    long long measuredSum_ = 0;
    size_t measuredCount_ = 0;
    // Heights changed during an allocation: the column's own size is asked for again after it.
    bool sizeChanged_ = false;
    sigc::connection pendingPreparation_;
};

} // namespace tarnwick
