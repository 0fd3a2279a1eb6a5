/*
 * A start screen centred in its space, with a brand symbol and two buttons on top, a list of
 * recent projects in the middle, and an error line and the version at the foot. The buttons call
 * onOpenExisting, onCreateNew and onOpenRecent only when the owner has set them. setRecentProjects
 * builds the list from the rows it is given, and the list's group stays hidden while there are
 * none.
 */
#include "TarnwickApp/Kit/WorkspacePlaceholderView.h"

#include "TarnwickApp/Kit/SymbolIcons.h"

#include <gtkmm/separator.h>

namespace tarnwick {

WorkspacePlaceholderView::WorkspacePlaceholderView(const std::string& displayVersion)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 22) {
    add_css_class("tarnwick-start-screen");
    set_margin_start(28);
    set_margin_end(28);
    set_margin_top(28);
    set_margin_bottom(28);
    set_hexpand(true);
    set_vexpand(true);
    set_valign(Gtk::Align::CENTER);
    set_halign(Gtk::Align::CENTER);

    leaf_.set_from_icon_name(SymbolIcons::iconName("leaf"));
    leaf_.set_pixel_size(46);
    leaf_.add_css_class("tarnwick-brand");
    open_.set_child(*makeSymbolLabel("Open Existing", "folder"));
    open_.add_css_class("suggested-action");
    // Checked at each click, so a handler set after construction still runs and a missing one is
    // skipped.
    open_.signal_clicked().connect([this] {
        if (onOpenExisting) onOpenExisting();
    });
    create_.set_child(*makeSymbolLabel("Create New Site", "folder.badge.plus"));
    create_.signal_clicked().connect([this] {
        if (onCreateNew) onCreateNew();
    });
    buttons_.set_halign(Gtk::Align::CENTER);
    buttons_.append(open_);
    buttons_.append(create_);
    head_.append(leaf_);
    head_.append(buttons_);
    append(head_);

    recentHeading_.set_xalign(0);
    recentHeading_.add_css_class("caption-heading");
    recentHeading_.add_css_class("dim-label");
    recentList_.add_css_class("tarnwick-recent-list");
    recentGroup_.append(recentHeading_);
    recentGroup_.append(recentList_);
    recentGroup_.set_size_request(520, -1);
    recentGroup_.set_halign(Gtk::Align::CENTER);
    // Hidden until setRecentProjects gets at least one row.
    recentGroup_.set_visible(false);
    append(recentGroup_);

    errorLine_.label().set_wrap(true);
    // At most two lines, ending in an ellipsis, so a long error does not make the screen taller.
    errorLine_.label().set_lines(2);
    errorLine_.label().set_ellipsize(Pango::EllipsizeMode::END);
    errorLine_.label().set_max_width_chars(70);
    errorLine_.set_halign(Gtk::Align::CENTER);
    version_.set_text(displayVersion);
    version_.add_css_class("caption");
    version_.add_css_class("numeric");
    version_.add_css_class("dim-label");
    foot_.append(errorLine_);
    foot_.append(version_);
    append(foot_);
}

void WorkspacePlaceholderView::setRecentProjects(const std::vector<RecentRow>& rows) {
    // The window re-reads the store often; the rows are rebuilt only when they changed.
    if (shownRows_ && *shownRows_ == rows) return;
    shownRows_ = rows;
    while (auto* child = recentList_.get_first_child()) recentList_.remove(*child);
    recentButtons_.clear();
    dividerCount_ = 0;
    for (size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->add_css_class("flat");
        button->add_css_class("tarnwick-recent-row");
        auto* face = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        auto* folder = Gtk::make_managed<Gtk::Image>();
        folder->set_from_icon_name(SymbolIcons::iconName("folder"));
        folder->add_css_class("tarnwick-brand");
        folder->set_size_request(18, -1);
        auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
        auto* name = Gtk::make_managed<Gtk::Label>(row.name);
        name->set_xalign(0);
        name->add_css_class("heading");
        name->set_ellipsize(Pango::EllipsizeMode::END);
        // Ask for no width of their own: the list is 520 wide and long texts are cut to fit it.
        name->set_max_width_chars(1);
        auto* path = Gtk::make_managed<Gtk::Label>(row.path);
        path->set_xalign(0);
        path->add_css_class("caption");
        path->add_css_class("dim-label");
        path->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        path->set_max_width_chars(1);
        lines->append(*name);
        lines->append(*path);
        lines->set_hexpand(true);
        auto* chevron = Gtk::make_managed<Gtk::Image>();
        chevron->set_from_icon_name(SymbolIcons::iconName("chevron.right"));
        chevron->add_css_class("dim-label");
        face->append(*folder);
        face->append(*lines);
        face->append(*chevron);
        button->set_child(*face);
        // The row's index is captured, so the handler reports the position in the rows as given,
        // for example 2 for the third row.
        button->signal_clicked().connect([this, index] {
            if (onOpenRecent) onOpenRecent(index);
        });
        recentList_.append(*button);
        recentButtons_.push_back(button);
        // A divider between rows, none after the last one.
        if (row.path != rows.back().path) {
            auto* divider = Gtk::make_managed<Gtk::Separator>();
            divider->set_margin_start(38);
            recentList_.append(*divider);
            ++dividerCount_;
        }
    }
    // Shown whenever rows is non-empty, while an empty list hides the heading along with the list.
    recentGroup_.set_visible(!rows.empty());
}

void WorkspacePlaceholderView::setErrorMessage(const std::optional<std::string>& message) {
    errorLine_.setMessage(message);
}

} // namespace tarnwick
