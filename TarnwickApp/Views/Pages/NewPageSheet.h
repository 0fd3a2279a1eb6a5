#pragma once
#include "TarnwickApp/Kit/SheetScaffold.h"

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

// The modal sheet in which the user names a new page. It starts from the suggested path, shows
// the window's error line in place, and closes only when the creation succeeds (or on Cancel).
class NewPageSheet : public Gtk::Window {
public:
    // `createPage` takes the field's text as typed (the store trims), the Git choice, and what
    // to call, once or later, with whether the page was made. Create waits for that answer.
    using Creator = std::function<void(const std::u16string&, bool, std::function<void(bool)>)>;
    NewPageSheet(Gtk::Window& parent, const std::u16string& suggestedPath, Creator createPage);
    ~NewPageSheet() override;

    void setErrorMessage(const std::optional<std::u16string>& message);
    // What stands in the way of any new page in this site, said before the user types a name;
    // Create is disabled while it stands (Return asks nothing either). None hides it.
    void setObstacle(const std::optional<std::u16string>& message);

    // The sheet's own action: ask the store, close on success.
    void createPage();

    Gtk::Entry& pathField() { return path_; }
    Gtk::CheckButton& gitCheckbox() { return addToGit_; }
    Gtk::Button& createButton() { return create_; }
    Gtk::Button& cancelButton() { return cancel_; }
    bool showsError() const { return scaffold_.errorLine().showsMessage(); }
    Glib::ustring errorText() const { return scaffold_.errorLine().text(); }
    bool showsObstacle() const { return obstacle_.showsMessage(); }
    Glib::ustring obstacleText() const { return obstacle_.text(); }
    Glib::ustring examplesText() const { return examples_.get_text(); }

private:
    void updateCreateEnabled();

    Creator createPage_;
    // A creation asked for and not answered yet.
    bool creating_ = false;
    bool obstructed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    SheetScaffold scaffold_;
    WarningLine obstacle_;
    Gtk::Entry path_;
    Gtk::Label examples_;
    Gtk::CheckButton addToGit_;
    Gtk::Button cancel_{"Cancel"};
    Gtk::Button create_;
};

} // namespace tarnwick
