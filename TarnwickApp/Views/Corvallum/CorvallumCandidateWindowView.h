#pragma once
#include "TarnwickApp/Views/Corvallum/CorvallumCandidateRail.h"

#include <gtkmm/box.h>
#include <gtkmm/stack.h>
#include <sigc++/connection.h>

#include <functional>

namespace tarnwick {

class CorvallumStore;

// The content of the separate "Corvallum Candidates" window: the rail (without a pop-out
// button) over whatever result the window's Corvallum store holds at any moment, or an empty
// state while there is none. It follows the store itself, so it keeps up with later fences,
// scroll resets and page switches.
class CorvallumCandidateWindowView : public Gtk::Box {
public:
    explicit CorvallumCandidateWindowView(CorvallumStore& store);
    ~CorvallumCandidateWindowView() override;

    std::function<void(const CorvallumCandidate&)> onSelectCandidate;
    std::function<void(const CorvallumCandidate&)> onToggleCandidateHidden;
    std::function<void(const CorvallumCandidate&)> onHighlightCandidate;

    CorvallumCandidateRail& rail() { return rail_; }
    bool showsEmptyState() const { return stack_.get_visible_child_name() == "empty"; }

private:
    void showResult();

    CorvallumStore& store_;
    Gtk::Stack stack_;
    Gtk::Box empty_{Gtk::Orientation::VERTICAL, 8};
    CorvallumCandidateRail rail_{false};
    sigc::connection resultChanged_;
    sigc::connection directiveChanged_;
};

} // namespace tarnwick
