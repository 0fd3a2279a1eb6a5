#pragma once
#include "TarnwickCore/Corvallum/CorvallumCandidate.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

// The symbol a candidate row shows for its kind.
std::string_view systemImageName(CorvallumCandidateKind kind);

// One candidate of the rail: a select button whose face is the kind's symbol, the label, the
// reason and the chips, then the highlight and hide buttons. The rail recycles rows: `show`
// rebinds one to another candidate and its marks.
class CorvallumCandidateRow : public Gtk::Box {
public:
    CorvallumCandidateRow();

    void show(const CorvallumCandidate& candidate, bool isHidden, bool isHighlighted);

    std::function<void()> onSelect;
    std::function<void()> onToggleHidden;
    std::function<void()> onToggleHighlight;

    Gtk::Button& selectButton() { return select_; }
    Gtk::Button& highlightButton() { return highlight_; }
    Gtk::Button& hideButton() { return hide_; }
    const Gtk::Label& label() const { return label_; }
    const Gtk::Label& reason() const { return reason_; }
    const Gtk::Label& hiddenChip() const { return hiddenChip_; }
    const Gtk::Label& confidenceChip() const { return confidenceChip_; }
    const Gtk::Image& kindImage() const { return kindImage_; }
    bool isHighlightedRow() const { return has_css_class("highlighted"); }
    // The titles of the icon-only buttons (their accessible names).
    const std::string& highlightTitle() const { return highlightTitle_; }
    const std::string& hideTitle() const { return hideTitle_; }

private:
    Gtk::Button select_;
    Gtk::Box content_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Image kindImage_;
    Gtk::Box texts_{Gtk::Orientation::VERTICAL, 2};
    Gtk::Label label_;
    Gtk::Label reason_;
    Gtk::Box chips_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Label hiddenChip_{"Hidden"};
    Gtk::Label confidenceChip_;
    std::string confidenceClass_;
    Gtk::Button highlight_;
    Gtk::Button hide_;
    std::string highlightTitle_;
    std::string hideTitle_;
};

} // namespace tarnwick
