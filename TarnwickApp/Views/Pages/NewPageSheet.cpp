#include "TarnwickApp/Views/Pages/NewPageSheet.h"

#include "TarnwickApp/Kit/SymbolIcons.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtkmm/eventcontrollerkey.h>

namespace tarnwick {

NewPageSheet::NewPageSheet(Gtk::Window& parent, const std::u16string& suggestedPath, Creator createPage)
    : createPage_(std::move(createPage)), scaffold_(*this, &parent, "New Page", SheetScaffold::Shape::form, 420) {
    scaffold_.subtitle().set_text("Create an HTML file inside an existing Git-tracked folder.");

    // Wraps beside its symbol, as the error line does.
    obstacle_.icon().set_valign(Gtk::Align::START);
    obstacle_.label().set_wrap(true);
    obstacle_.label().set_xalign(0);
    obstacle_.label().set_hexpand(true);
    obstacle_.label().set_max_width_chars(50);
    obstacle_.setMessage(std::nullopt);
    scaffold_.addControl(obstacle_);

    path_.set_placeholder_text("Relative path");
    path_.set_text(u8(suggestedPath));
    path_.signal_changed().connect(sigc::mem_fun(*this, &NewPageSheet::updateCreateEnabled));
    // Return in the field always asks the store, also for a blank path, so its message shows.
    path_.signal_activate().connect(sigc::mem_fun(*this, &NewPageSheet::createPage));
    scaffold_.addControl(path_);

    // Examples that work here: a page is made only in a folder that exists (none is made), so a
    // folder's example is the suggestion's own folder, where the selected page lives.
    const auto folderEnd = suggestedPath.rfind(u'/');
    examples_.set_text(folderEnd == std::u16string::npos
                           ? std::string("Example: about.html")
                           : "Examples: about.html, " + u8(suggestedPath.substr(0, folderEnd)) + "/new-page.html");
    examples_.set_wrap(true);
    examples_.set_max_width_chars(50);
    styleCaption(examples_);
    scaffold_.addControl(examples_);

    addToGit_.set_child(*makeSymbolLabel("Add to Git tracking after creating", "plus.square.dashed"));
    addToGit_.set_active(false);
    scaffold_.addControl(addToGit_);

    scaffold_.errorLine().label().set_max_width_chars(50);

    cancel_.signal_clicked().connect([this] { close(); });
    scaffold_.addButton(cancel_);
    create_.add_css_class("suggested-action");
    create_.signal_clicked().connect(sigc::mem_fun(*this, &NewPageSheet::createPage));
    scaffold_.addButton(create_, "Create", "plus");

    set_default_widget(create_);
    // Return means "Create" whatever control has the focus; a check box or button would take
    // it as its own activation. Only the Cancel button keeps Return for itself, and the path
    // field creates through its own activation (also for a blank path, so the store answers).
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
            // Escape is Cancel, as in any dialog.
            if (keyval == GDK_KEY_Escape) {
                close();
                return true;
            }
            if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter && keyval != GDK_KEY_ISO_Enter) return false;
            Gtk::Widget* focus = get_focus();
            auto within = [focus](Gtk::Widget& widget) { return focus == &widget || (focus && focus->is_ancestor(widget)); };
            if (within(cancel_) || within(path_)) return false;
            if (create_.get_sensitive()) this->createPage();
            return true;
        },
        false);
    add_controller(keys);
    updateCreateEnabled();
    set_focus(path_);
}

NewPageSheet::~NewPageSheet() { alive_.reset(); }

void NewPageSheet::updateCreateEnabled() {
    create_.set_sensitive(!creating_ && !obstructed_ && !TextUtilities::trimmingWhitespaceAndNewlines(u16(path_.get_text().raw())).empty());
}

void NewPageSheet::setErrorMessage(const std::optional<std::u16string>& message) {
    scaffold_.errorLine().setMessage(message ? std::optional(u8(*message)) : std::nullopt);
}

void NewPageSheet::setObstacle(const std::optional<std::u16string>& message) {
    obstacle_.setMessage(message ? std::optional(u8(*message)) : std::nullopt);
    obstructed_ = message.has_value();
    updateCreateEnabled();
}

void NewPageSheet::createPage() {
    if (!createPage_ || creating_ || obstructed_) return;
    creating_ = true;
    updateCreateEnabled();
    createPage_(u16(path_.get_text().raw()), addToGit_.get_active(), [this, alive = std::weak_ptr<bool>(alive_)](bool made) {
        if (!alive.lock()) return;
        creating_ = false;
        updateCreateEnabled();
        if (made) close();
    });
}

} // namespace tarnwick
