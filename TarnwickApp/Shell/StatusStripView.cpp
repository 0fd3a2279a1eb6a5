/*
 * Builds the strip once and afterwards only relabels it: the Git button forwards clicks to
 * onRefreshGit, and update sets the button's label and tooltip and shows the error label exactly
 * when a message is given.
 */
#include "TarnwickApp/Shell/StatusStripView.h"

namespace tarnwick {

StatusStripView::StatusStripView() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 12) {
    add_css_class("tarnwick-status-strip");
    set_margin_start(12);
    set_margin_end(12);
    set_margin_top(8);
    set_margin_bottom(12);
    git_.add_css_class("flat");
    // Clicks do nothing while onRefreshGit is unset.
    git_.signal_clicked().connect([this] {
        if (onRefreshGit) onRefreshGit();
    });
    append(git_);
    error_.add_css_class("caption");
    error_.add_css_class("tarnwick-warning");
    error_.set_ellipsize(Pango::EllipsizeMode::END);
    error_.set_xalign(0);
    error_.set_hexpand(true);
    error_.set_visible(false);
    append(error_);
}

void StatusStripView::update(const std::string& gitTitle, const std::string& gitDetail,
                             const std::optional<std::string>& errorMessage) {
    git_.set_label(gitTitle);
    git_.set_tooltip_text(gitDetail);
    // An empty message still shows the label; only an absent one hides it.
    error_.set_text(errorMessage.value_or(""));
    error_.set_visible(errorMessage.has_value());
}

} // namespace tarnwick
