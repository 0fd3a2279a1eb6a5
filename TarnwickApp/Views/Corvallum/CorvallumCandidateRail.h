#pragma once
#include "TarnwickCore/Corvallum/CorvallumPreviewDirective.h"
#include "TarnwickApp/Views/Corvallum/RecyclingRowColumn.h"
#include "TarnwickCore/Corvallum/CorvallumResult.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>

#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

namespace tarnwick {

class CorvallumCandidateRow;

// The candidates of the last fence under a header with their count. Only the rows in view are
// made and they are recycled as the list scrolls, so a fence with thousands of candidates fills
// as fast as one with ten; every action goes out through a callback.
class CorvallumCandidateRail : public Gtk::Box {
public:
    // Without a pop-out action the header has no pop-out button.
    explicit CorvallumCandidateRail(bool offersPopOut);
    ~CorvallumCandidateRail() override;

    // Shows every candidate of the result in its stored order; equal candidates (by id, in
    // order) keep the list as it is and only re-mark the rows.
    void show(const CorvallumResult& result, const CorvallumPreviewDirective& directive);
    // Re-marks the rows for a new directive.
    void showDirective(const CorvallumPreviewDirective& directive);

    std::function<void(const CorvallumCandidate&)> onSelectCandidate;
    std::function<void(const CorvallumCandidate&)> onToggleCandidateHidden;
    std::function<void(const CorvallumCandidate&)> onHighlightCandidate;
    std::function<void()> onPopOut;

    const Gtk::Label& countLabel() const { return count_; }
    Gtk::Button* popOutButton() { return offersPopOut_ ? &popOut_ : nullptr; }
    bool showsEmptyState() const { return body_.get_visible_child_name() == "empty"; }
    size_t candidateCount() const { return candidates_.size(); }
    // The candidates listed, row by row.
    const std::vector<CorvallumCandidate>& candidates() const { return candidates_; }
    Gtk::ScrolledWindow& scroller() { return scroller_; }
    // The rows in view, by candidate position.
    std::vector<std::pair<size_t, CorvallumCandidateRow*>> boundRows() const;

private:
    void bindRow(CorvallumCandidateRow& row, size_t index);

    bool offersPopOut_;
    std::vector<CorvallumCandidate> candidates_;
    std::unordered_set<UUID> hiddenIDs_;
    std::optional<UUID> highlightedID_;

    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label title_{"Corvallum Candidates"};
    Gtk::Label chip_{"last fence"};
    Gtk::Label count_;
    Gtk::Button popOut_;
    Gtk::Stack body_;
    Gtk::Box empty_{Gtk::Orientation::VERTICAL, 8};
    Gtk::ScrolledWindow scroller_;
    RecyclingRowColumn list_;
};

// The standard empty-state look: a large symbol, a title and a description, centred.
Gtk::Box* makeEmptyStateView(Gtk::Box& box, const char* symbol, const char* title, const char* description);

} // namespace tarnwick
