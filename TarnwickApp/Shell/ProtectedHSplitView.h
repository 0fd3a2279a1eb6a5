#pragma once
#include <gtkmm/paned.h>

#include <optional>

namespace tarnwick {

// The width rules of the protected split, apart from any widget so they can be checked exactly.
struct ProtectedSplitLimits {
    double leadingMinimumWidth = 0;
    double leadingIdealWidth = 0;
    double trailingMinimumWidth = 0;

    // Width minus the trailing minimum and the divider, never below the leading minimum:
    // when the split is too narrow for both minimums the leading one wins.
    double maximumDividerPosition(double width, double dividerThickness) const;
    // Where the divider goes on the first layout with a real width.
    double preferredPosition(double width, double dividerThickness) const;
    // Where a divider the user drags to `proposed` stops.
    double constrainedPosition(double proposed, double width, double dividerThickness) const;
    // The corrected divider position for a leading pane `current` wide, or none when it is
    // within one point of its limits (small differences are left alone).
    std::optional<double> correctedPosition(double current, double width, double dividerThickness) const;

    friend bool operator==(const ProtectedSplitLimits&, const ProtectedSplitLimits&) = default;
};

// Two panes side by side with one vertical divider that keeps a minimum width on both sides
// (the leading one first) and moves to the preferred leading width once, on the first layout
// with a real width. A window resize is taken up by the trailing pane.
class ProtectedHSplitView : public Gtk::Paned {
public:
    ProtectedHSplitView(double leadingMinimumWidth, double leadingIdealWidth, double trailingMinimumWidth);

    void setLeading(Gtk::Widget& child);
    void setTrailing(Gtk::Widget& child);

    // New widths take effect at once, without rebuilding; the preferred position is not applied again.
    void setLimits(const ProtectedSplitLimits& limits);
    const ProtectedSplitLimits& limits() const { return limits_; }

    bool didApplyPreferredPosition() const { return didApplyPreferredPosition_; }
    // The divider's own width, measured from the handle widget.
    int dividerThickness() const;
    // Keeps the current leading width within the limits for the current width.
    void enforceCurrentPosition();

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void onPositionChanged();

    ProtectedSplitLimits limits_;
    bool didApplyPreferredPosition_ = false;
    bool adjusting_ = false;
    int allocatedWidth_ = 0;
};

} // namespace tarnwick
