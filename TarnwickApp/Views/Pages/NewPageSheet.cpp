#include "TarnwickApp/Views/Pages/NewPageSheet.h"

#include "TarnwickApp/Kit/SymbolIcons.h"
#include "TarnwickApp/Kit/WorkspacePlaceholderView.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/image.h>

namespace tarnwick {

NewPageSheet::NewPageSheet(Gtk::Window& parent, const std::u16string& suggestedPath,
                           std::function<bool(const std::u16string&, bool)> createPage)
    : createPage_(std::move(createPage)) {
    set_title("New Page");
    set_transient_for(parent);
    set_modal(true);
    set_resizable(false);
    set_default_size(420, -1);
    set_hide_on_close(true); // the window that presented it owns and drops it

    content_.set_margin_start(20);
    content_.set_margin_end(20);
    content_.set_margin_top(20);
    content_.set_margin_bottom(20);
    content_.set_size_request(420 - 40, -1);

    title_.set_xalign(0);
    title_.add_css_class("heading");
    subtitle_.set_xalign(0);
    subtitle_.add_css_class("caption");
    subtitle_.add_css_class("dim-label");
    titles_.append(title_);
    titles_.append(subtitle_);
    content_.append(titles_);

    path_.set_placeholder_text("Relative path");
    path_.set_text(u8(suggestedPath));
    path_.signal_changed().connect(sigc::mem_fun(*this, &NewPageSheet::updateCreateEnabled));
    // Return in the field always asks the store, also for a blank path, so its message shows.
    path_.signal_activate().connect(sigc::mem_fun(*this, &NewPageSheet::createPage));
    content_.append(path_);

    examples_.set_xalign(0);
    examples_.add_css_class("caption");
    examples_.add_css_class("dim-label");
    content_.append(examples_);

    addToGit_.set_child(*makeSymbolLabel("Add to Git tracking after creating", "plus.square.dashed"));
    addToGit_.set_active(false);
    content_.append(addToGit_);

    auto* warning = Gtk::make_managed<Gtk::Image>();
    warning->set_from_icon_name(SymbolIcons::iconName("exclamationmark.triangle"));
    warning->set_valign(Gtk::Align::START);
    error_.set_wrap(true);
    error_.set_xalign(0);
    error_.set_hexpand(true);
    error_.set_max_width_chars(50);
    errorRow_.add_css_class("caption");
    errorRow_.add_css_class("tarnwick-warning");
    errorRow_.append(*warning);
    errorRow_.append(error_);
    errorRow_.set_visible(false);
    content_.append(errorRow_);

    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    actions_.append(*spacer);
    cancel_.signal_clicked().connect([this] { close(); });
    actions_.append(cancel_);
    create_.set_child(*makeSymbolLabel("Create", "plus"));
    create_.add_css_class("suggested-action");
    create_.signal_clicked().connect(sigc::mem_fun(*this, &NewPageSheet::createPage));
    actions_.append(create_);
    content_.append(actions_);

    set_child(content_);
    set_default_widget(create_);
    // Return means "Create" whatever control has the focus; a check box or button would take
    // it as its own activation. Only the Cancel button keeps Return for itself, and the path
    // field creates through its own activation (also for a blank path, so the store answers).
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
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

void NewPageSheet::updateCreateEnabled() {
    create_.set_sensitive(!TextUtilities::trimmingWhitespaceAndNewlines(u16(path_.get_text().raw())).empty());
}

void NewPageSheet::setErrorMessage(const std::optional<std::u16string>& message) {
    error_.set_text(message ? u8(*message) : "");
    errorRow_.set_visible(message.has_value());
}

void NewPageSheet::createPage() {
    if (!createPage_) return;
    if (createPage_(u16(path_.get_text().raw()), addToGit_.get_active())) close();
}

} // namespace tarnwick
