/*
 * Shows the store's current Corvallum result in a rail, or an empty state while the store holds
 * none, and switches between them with a stack. The constructor subscribes to the store's result
 * and preview-directive signals and shows the result once straight away. The destructor
 * disconnects both signals, so the store never calls into a destroyed view. Rail callbacks are
 * forwarded to the view's own, each only when set.
 */
#include "TarnwickApp/Views/Corvallum/CorvallumCandidateWindowView.h"

#include "TarnwickApp/Corvallum/CorvallumStore.h"

namespace tarnwick {

CorvallumCandidateWindowView::CorvallumCandidateWindowView(CorvallumStore& store)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), store_(store) {
    set_size_request(440, 260);
    makeEmptyStateView(empty_, "viewfinder", "No Corvallum Candidates", "Fence a preview region to populate this window.");
    stack_.add(empty_, "empty");
    stack_.add(rail_, "rail");
    stack_.set_vexpand(true);
    stack_.set_hexpand(true);
    append(stack_);
    rail_.onSelectCandidate = [this](const CorvallumCandidate& c) {
        if (onSelectCandidate) onSelectCandidate(c);
    };
    rail_.onToggleCandidateHidden = [this](const CorvallumCandidate& c) {
        if (onToggleCandidateHidden) onToggleCandidateHidden(c);
    };
    rail_.onHighlightCandidate = [this](const CorvallumCandidate& c) {
        if (onHighlightCandidate) onHighlightCandidate(c);
    };
    resultChanged_ = store_.signal_result_changed().connect([this] { showResult(); });
    // A directive change passes only the new directive to the rail and leaves the result it shows
    // in place.
    directiveChanged_ = store_.signal_previewDirective_changed().connect(
        [this] { rail_.showDirective(store_.previewDirective()); });
    showResult();
}

CorvallumCandidateWindowView::~CorvallumCandidateWindowView() {
    resultChanged_.disconnect();
    directiveChanged_.disconnect();
}

void CorvallumCandidateWindowView::showResult() {
    // With a result, the rail is bound to it and the current directive before it becomes visible.
    if (const auto& result = store_.result()) {
        rail_.show(*result, store_.previewDirective());
        stack_.set_visible_child("rail");
    } else {
        stack_.set_visible_child("empty");
    }
}

} // namespace tarnwick
