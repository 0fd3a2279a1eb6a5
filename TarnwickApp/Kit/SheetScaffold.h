#pragma once
#include "TarnwickApp/Kit/WarningLine.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <string>

namespace tarnwick {

// The frame every sheet is built in, so they look and behave alike: a modal window over the
// main window that only hides when closed (whoever presented it drops it) and that Escape
// closes, a bold title with a line under it, the sheet's own controls, an error line in the
// warning colour and a row of buttons that ends on the right with the sheet's main action.
//
// Two shapes. A form asks for one thing: one padded column of fixed width (title, controls,
// error line, buttons) in a window the user does not resize. A panel shows a lot: the title,
// then a body that takes the window's height, then the buttons, ruled apart; its error line
// sits in the button row.
class SheetScaffold : public Gtk::Box {
public:
    enum class Shape { form, panel };

    // Sets `sheet` up and becomes its child. `parent` may be null when whoever presents the sheet
    // sets it. A form is `width` wide and as tall as it needs; a panel starts at, and never
    // shrinks below, `width` by `height`.
    SheetScaffold(Gtk::Window& sheet, Gtk::Window* parent, const std::string& title, Shape shape, int width,
                  int height = -1);

    Gtk::Label& title() { return title_; }
    // The caption under the title.
    Gtk::Label& subtitle() { return subtitle_; }
    const Gtk::Label& subtitle() const { return subtitle_; }
    // A form's next control, below the ones before it.
    void addControl(Gtk::Widget& control);
    // A panel's body.
    void setBody(Gtk::Widget& body);
    WarningLine& errorLine() { return errorLine_; }
    const WarningLine& errorLine() const { return errorLine_; }
    // A panel's progress (a spinner): first in the button row, before the error line.
    void addProgress(Gtk::Widget& progress);
    // A button at the end of the row, after those added before it.
    void addButton(Gtk::Button& button);
    // The same with a symbol before its title.
    void addButton(Gtk::Button& button, const std::string& title, const std::string& symbol);

private:
    Gtk::Box header_{Gtk::Orientation::VERTICAL, 4};
    Gtk::Label title_;
    Gtk::Label subtitle_;
    Gtk::Widget* lastControl_ = nullptr;
    WarningLine errorLine_;
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Box spacer_;
};

// A caption line as sheets show their hints and notes: small, dimmed, from the start.
void styleCaption(Gtk::Label& label);

} // namespace tarnwick
