#pragma once
#include "TarnwickApp/Kit/WarningLine.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The start screen of a window with nothing selected: open an existing folder, create a
// starter site, or reopen a recent project; the window's error line and the version below.
class WorkspacePlaceholderView : public Gtk::Box {
public:
    struct RecentRow {
        std::string name;
        std::string path;
        bool operator==(const RecentRow&) const = default;
    };

    explicit WorkspacePlaceholderView(const std::string& displayVersion);

    std::function<void()> onOpenExisting;
    std::function<void()> onCreateNew;
    // The position of the chosen row in the list last given to setRecentProjects.
    std::function<void(size_t)> onOpenRecent;

    void setRecentProjects(const std::vector<RecentRow>& rows);
    void setErrorMessage(const std::optional<std::string>& message);
    void setDisplayVersion(const std::string& displayVersion) { version_.set_text(displayVersion); }

    // For tests.
    bool showsRecentProjects() const { return recentGroup_.get_visible(); }
    size_t recentRowCount() const { return recentButtons_.size(); }
    size_t dividerCount() const { return dividerCount_; }
    Gtk::Button& recentButton(size_t index) { return *recentButtons_.at(index); }
    bool showsError() const { return errorLine_.showsMessage(); }
    Glib::ustring errorText() const { return errorLine_.text(); }
    Gtk::Button& openButton() { return open_; }
    Gtk::Button& createButton() { return create_; }

private:
    Gtk::Box head_{Gtk::Orientation::VERTICAL, 12};
    Gtk::Image leaf_;
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Button open_;
    Gtk::Button create_;
    Gtk::Box recentGroup_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label recentHeading_{"Recent Projects"};
    Gtk::Box recentList_{Gtk::Orientation::VERTICAL, 1};
    std::optional<std::vector<RecentRow>> shownRows_;
    std::vector<Gtk::Button*> recentButtons_;
    size_t dividerCount_ = 0;
    Gtk::Box foot_{Gtk::Orientation::VERTICAL, 4};
    WarningLine errorLine_;
    Gtk::Label version_;
};

} // namespace tarnwick
