#include "TarnwickApp/Kit/SheetScaffold.h"

#include "TarnwickApp/Kit/SymbolIcons.h"

#include <gtkmm/separator.h>
#include <gtkmm/shortcutcontroller.h>

namespace tarnwick {

namespace {
constexpr int formPadding = 20, formSpacing = 14, panelPadding = 16;
} // namespace

void styleCaption(Gtk::Label& label) {
    label.set_xalign(0);
    label.add_css_class("caption");
    label.add_css_class("dim-label");
}

SheetScaffold::SheetScaffold(Gtk::Window& sheet, Gtk::Window* parent, const std::string& title, Shape shape, int width,
                             int height)
    : Gtk::Box(Gtk::Orientation::VERTICAL, shape == Shape::form ? formSpacing : 0) {
    sheet.set_title(title);
    if (parent) sheet.set_transient_for(*parent);
    sheet.set_modal(true);
    sheet.set_hide_on_close(true); // whoever presented it owns and drops it
    // Escape dismisses a sheet as it does any dialog. It asks the sheet to close, so one that
    // may not close just now (a fetch under way) stays, as it does for the title bar's button.
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_scope(Gtk::ShortcutScope::LOCAL);
    shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("Escape"),
                                                  Gtk::NamedAction::create("window.close")));
    sheet.add_controller(shortcuts);
    if (shape == Shape::form) {
        sheet.set_resizable(false);
        sheet.set_default_size(width, -1);
        set_margin(formPadding);
        set_size_request(width - 2 * formPadding, -1);
    } else {
        sheet.set_size_request(width, height);
        sheet.set_default_size(width, height);
    }

    title_.set_text(title);
    title_.set_xalign(0);
    title_.add_css_class("heading");
    styleCaption(subtitle_);
    header_.append(title_);
    header_.append(subtitle_);
    append(header_);

    // The error line wraps beside its symbol, which stays at its first line.
    errorLine_.icon().set_valign(Gtk::Align::START);
    errorLine_.label().set_wrap(true);
    errorLine_.label().set_xalign(0);
    errorLine_.label().set_hexpand(true);
    spacer_.set_hexpand(true);
    buttons_.append(spacer_);
    if (shape == Shape::form) {
        append(errorLine_);
        append(buttons_);
    } else {
        header_.set_margin(panelPadding);
        append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
        append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
        buttons_.prepend(errorLine_);
        buttons_.set_margin(panelPadding);
        append(buttons_);
    }
    sheet.set_child(*this);
}

void SheetScaffold::addControl(Gtk::Widget& control) {
    insert_child_after(control, lastControl_ ? *lastControl_ : static_cast<Gtk::Widget&>(header_));
    lastControl_ = &control;
}

void SheetScaffold::setBody(Gtk::Widget& body) {
    // Between the two rules.
    insert_child_after(body, *header_.get_next_sibling());
}

void SheetScaffold::addProgress(Gtk::Widget& progress) { buttons_.prepend(progress); }

void SheetScaffold::addButton(Gtk::Button& button) { buttons_.append(button); }

void SheetScaffold::addButton(Gtk::Button& button, const std::string& title, const std::string& symbol) {
    button.set_child(*makeSymbolLabel(title, symbol));
    addButton(button);
}

} // namespace tarnwick
