/*
 * Builds the candidate rail: a header with a title, a badge, the result count and an optional
 * pop-out button, over a stack that switches between an empty state and a recycling list of
 * candidate rows. show keeps a copy of the result's candidates and the directive's hidden and
 * highlighted ids. The list binds each visible row by index from that kept state, so showDirective
 * only needs to rebind the rows in view. Row actions look their candidate up again by index when
 * they fire and pass a copy to the rail's callbacks.
 */
#include "TarnwickApp/Views/Corvallum/CorvallumCandidateRail.h"

#include "TarnwickApp/Kit/Tooltip.h"
#include "TarnwickApp/Views/Corvallum/CorvallumCandidateRow.h"
#include "TarnwickApp/Kit/PreviewPaneStyle.h"
#include "TarnwickApp/Kit/EmptyState.h"
#include "TarnwickApp/Kit/SymbolIcons.h"

#include <gtkmm/separator.h>

#include <fmt/format.h>

#include <algorithm>

namespace tarnwick {

// Returns the same box it was given.
Gtk::Box* makeEmptyStateView(Gtk::Box& box, const char* symbol, const char* title, const char* description) {
    EmptyState::fill(box,
                     {.symbolClasses = {"tarnwick-secondary"}, .titleClass = "title-4",
                      .messageClasses = {"tarnwick-secondary"}, .messageWidthChars = 48},
                     symbol, title, description);
    box.set_valign(Gtk::Align::CENTER);
    box.set_halign(Gtk::Align::FILL);
    box.set_hexpand(true);
    box.set_margin(12);
    return &box;
}

CorvallumCandidateRail::CorvallumCandidateRail(bool offersPopOut)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), offersPopOut_(offersPopOut) {
    ensurePreviewPaneStyle();
    add_css_class("tarnwick-candidate-rail");

    title_.add_css_class("heading");
    chip_.add_css_class("tarnwick-badge");
    chip_.set_valign(Gtk::Align::CENTER);
    count_.add_css_class("caption");
    count_.add_css_class("tarnwick-secondary");
    count_.set_hexpand(true);
    count_.set_xalign(1);
    header_.set_margin_start(14);
    header_.set_margin_end(14);
    header_.set_margin_top(8);
    header_.set_margin_bottom(8);
    header_.append(title_);
    header_.append(chip_);
    header_.append(count_);
    if (offersPopOut_) {
        popOut_.set_icon_name(SymbolIcons::iconName("rectangle.on.rectangle"));
        setTooltip(popOut_, "Open candidates in a separate window");
        // The button shows only an icon, so its accessible label is set explicitly.
        gtk_accessible_update_property(GTK_ACCESSIBLE(popOut_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Pop Out", -1);
        popOut_.add_css_class("flat");
        popOut_.signal_clicked().connect([this] {
            if (onPopOut) onPopOut();
        });
        header_.append(popOut_);
    }
    append(header_);
    append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));

    makeEmptyStateView(empty_, "viewfinder", "No Candidates Found",
                       "Fence again after scrolling or choose a more specific visible surface.");
    // The empty state asks for at least 140 pixels of height, inside a scroller that scrolls
    // vertically only.
    empty_.set_size_request(-1, 140);
    auto* emptyScroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    emptyScroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    emptyScroller->set_child(empty_);
    body_.add(*emptyScroller, "empty");

    // Only CorvallumCandidateRow is made here, which is what the casts in bindRow and boundRows
    // rely on.
    list_.makeRow = [] { return new CorvallumCandidateRow(); };
    list_.bindRow = [this](Gtk::Widget& row, size_t index) {
        // An index past the stored candidates leaves the row as it is.
        if (index < candidates_.size()) bindRow(static_cast<CorvallumCandidateRow&>(row), index);
    };
    list_.add_css_class("tarnwick-candidate-list");
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_child(list_);
    // The list reads the scroller's vertical adjustment to tell which rows are in view.
    list_.setAdjustment(scroller_.get_vadjustment());
    body_.add(scroller_, "list");
    body_.set_vexpand(true);
    body_.set_visible_child("empty");
    append(body_);
    count_.set_text("0 results");
}

CorvallumCandidateRail::~CorvallumCandidateRail() = default;

void CorvallumCandidateRail::show(const CorvallumResult& result, const CorvallumPreviewDirective& directive) {
    // A row for each candidate, even where several lead to one place in the text: each row's
    // Hide and Highlight act on its own element in the page.
    const auto& next = result.candidates;
    // Compared id by id, position by position: [a, b] then [a, b] rebinds in place, while [a, b]
    // then [b, a] resets the list.
    bool sameList = next.size() == candidates_.size();
    for (size_t i = 0; sameList && i < next.size(); ++i) sameList = next[i].id == candidates_[i].id;
    candidates_ = next;
    // The hidden set is rebuilt from scratch, so an id the new directive no longer lists is shown
    // again.
    hiddenIDs_.clear();
    for (const auto& hidden : directive.hiddenCandidates) hiddenIDs_.insert(hidden.id);
    highlightedID_ = directive.highlightedCandidate ? std::optional(directive.highlightedCandidate->id) : std::nullopt;

    // "0 results", "1 result", "3 results".
    count_.set_text(fmt::format("{} result{}", candidates_.size(), candidates_.size() == 1 ? "" : "s"));
    if (sameList) {
        // Same candidates: rebind the rows in view in place (their texts may differ).
        list_.rebindVisible();
    } else {
        list_.setCount(candidates_.size());
        // A different list starts again from the top.
        scroller_.get_vadjustment()->set_value(0);
    }
    // An empty result shows the empty state whatever the list held before.
    body_.set_visible_child(candidates_.empty() ? "empty" : "list");
}

void CorvallumCandidateRail::showDirective(const CorvallumPreviewDirective& directive) {
    hiddenIDs_.clear();
    for (const auto& hidden : directive.hiddenCandidates) hiddenIDs_.insert(hidden.id);
    highlightedID_ = directive.highlightedCandidate ? std::optional(directive.highlightedCandidate->id) : std::nullopt;
    list_.rebindVisible();
}

void CorvallumCandidateRail::bindRow(CorvallumCandidateRow& row, size_t index) {
    const auto& candidate = candidates_[index];
    // Each row is marked from the kept hidden set and highlighted id, so a rebind picks up the
    // latest directive.
    row.show(candidate, hiddenIDs_.contains(candidate.id), highlightedID_ == candidate.id);
    // The callbacks pass a copy: the store they call may hand the rail a new result at once.
    row.onSelect = [this, index] {
        if (index >= candidates_.size() || !onSelectCandidate) return;
        const CorvallumCandidate candidate = candidates_[index];
        onSelectCandidate(candidate);
    };
    row.onToggleHidden = [this, index] {
        if (index >= candidates_.size() || !onToggleCandidateHidden) return;
        const CorvallumCandidate candidate = candidates_[index];
        onToggleCandidateHidden(candidate);
    };
    row.onToggleHighlight = [this, index] {
        if (index >= candidates_.size() || !onHighlightCandidate) return;
        const CorvallumCandidate candidate = candidates_[index];
        onHighlightCandidate(candidate);
    };
}

// Pairs each visible row with its candidate position in the list's order.
std::vector<std::pair<size_t, CorvallumCandidateRow*>> CorvallumCandidateRail::boundRows() const {
    std::vector<std::pair<size_t, CorvallumCandidateRow*>> rows;
    for (const auto& [index, widget] : list_.visibleRows()) {
        rows.emplace_back(index, static_cast<CorvallumCandidateRow*>(widget));
    }
    return rows;
}

} // namespace tarnwick
