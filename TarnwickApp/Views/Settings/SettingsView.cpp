/*
 * Builds the Settings window's three tabs and keeps its controls and the settings store in step in
 * both directions. Each control's handler writes its new value straight to the store. Each store
 * change signal calls refresh, which sets every control from the store. While refresh runs,
 * refreshing_ is raised so the handlers those programmatic changes fire return without writing
 * back. The constructor builds the tabs, connects the signals and then refreshes once, so the
 * window opens showing the stored values.
 */
#include "TarnwickApp/Views/Settings/SettingsView.h"

#include "TarnwickApp/Settings/AppSettingsStore.h"
#include "TarnwickApp/Kit/SymbolIcons.h"

#include <glibmm/markup.h>
#include <gtkmm/grid.h>
#include <gtkmm/image.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/stringobject.h>

#include <cmath>
#include <cstdio>

namespace tarnwick {

namespace {

// Controls are indexed in these lists' order, so a segment index or dropdown position maps
// straight back to the case it shows.
constexpr auto appearanceCases = AppearancePreferences::allCases;
constexpr auto accentCases = AccentChoices::allCases;

// Each channel from 0 to 1 is scaled by 255 and rounded, so 0.35 becomes 89, written 59. The
// buffer fits the hash sign, six hex digits and the terminator.
std::string hexColour(AccentChoice choice) {
    auto colour = AccentChoices::color(choice);
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround(colour.red * 255)),
                  static_cast<int>(std::lround(colour.green * 255)), static_cast<int>(std::lround(colour.blue * 255)));
    return text;
}

Gtk::Label* caption(const std::string& text) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->set_wrap(true);
    label->add_css_class("caption");
    label->add_css_class("dim-label");
    return label;
}

void pad(Gtk::Widget& widget) {
    widget.set_margin_start(20);
    widget.set_margin_end(20);
    widget.set_margin_top(20);
    widget.set_margin_bottom(20);
}

} // namespace

// The value is rounded to a whole percent, with %% giving the literal sign: 0.4 shows as 40% and
// 0.999 as 100%.
std::string SettingsView::percentageText(double opacity) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f%%", opacity * 100);
    return text;
}

SettingsView::SettingsView(AppSettingsStore& settings, const std::string& displayVersion) : settings_(settings) {
    set_title("Settings");
    set_default_size(460, 320);
    set_resizable(false);
    // Closing only hides the window, so it and its controls survive to be shown again with their
    // signal connections intact.
    set_hide_on_close(true);
    // Closes like any settings window: Escape or Ctrl+W.
    auto shortcuts = Gtk::ShortcutController::create();
    // Local scope fires the shortcuts only while this window has focus.
    shortcuts->set_scope(Gtk::ShortcutScope::LOCAL);
    shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("Escape|<Control>w"),
                                                  Gtk::NamedAction::create("window.close")));
    add_controller(shortcuts);
    buildAppearanceTab();
    buildGeneralTab();
    buildAboutTab(displayVersion);
    tabs_.append_page(appearanceTab_, *makeSymbolLabel("Appearance", "paintbrush"));
    tabs_.append_page(generalTab_, *makeSymbolLabel("General", "gearshape"));
    tabs_.append_page(aboutTab_, *makeSymbolLabel("About", "info.circle"));
    set_child(tabs_);

    // All five signals lead to the same refresh, which resets every control rather than only the
    // one whose setting changed.
    settings_.signal_appearance_changed().connect(sigc::mem_fun(*this, &SettingsView::refresh));
    settings_.signal_accent_changed().connect(sigc::mem_fun(*this, &SettingsView::refresh));
    settings_.signal_sidebarOpacity_changed().connect(sigc::mem_fun(*this, &SettingsView::refresh));
    settings_.signal_showVersionBadge_changed().connect(sigc::mem_fun(*this, &SettingsView::refresh));
    settings_.signal_confirmLargeEdits_changed().connect(sigc::mem_fun(*this, &SettingsView::refresh));
    refresh();
}

void SettingsView::buildAppearanceTab() {
    pad(appearanceTab_);
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_row_spacing(12);
    grid->set_column_spacing(12);

    auto* appearanceLabel = Gtk::make_managed<Gtk::Label>("Appearance");
    appearanceLabel->set_xalign(1);
    auto* segments = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    segments->add_css_class("linked");
    for (size_t i = 0; i < appearanceCases.size(); ++i) {
        auto& segment = appearanceSegments_[i];
        segment.set_label(std::string(AppearancePreferences::title(appearanceCases[i])));
        // Joining each later segment to the first makes them exclusive. Turning one on also sends
        // toggled to the one turned off, and the get_active check lets only the newly active one
        // write.
        if (i > 0) segment.set_group(appearanceSegments_[0]);
        segment.signal_toggled().connect([this, i] {
            if (refreshing_ || !appearanceSegments_[i].get_active()) return;
            settings_.setAppearance(appearanceCases[i]);
        });
        segments->append(segment);
    }
    grid->attach(*appearanceLabel, 0, 0);
    grid->attach(*segments, 1, 0);

    auto* accentLabel = Gtk::make_managed<Gtk::Label>("Accent");
    accentLabel->set_xalign(1);
    std::vector<Glib::ustring> titles;
    for (auto choice : accentCases) titles.push_back(std::string(AccentChoices::title(choice)));
    // The model's rows follow accentCases, so a selected position is also an index into
    // accentCases.
    accent_.set_model(Gtk::StringList::create(titles));
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        // Circle and title start at the leading edge, in the list as on the button.
        auto* label = Gtk::make_managed<Gtk::Label>();
        label->set_xalign(0);
        item->set_child(*label);
    });
    factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* label = dynamic_cast<Gtk::Label*>(item->get_child());
        const auto position = item->get_position();
        // The bounds check also covers a label that is not a Gtk::Label.
        if (!label || position >= accentCases.size()) return;
        // A filled circle in the accent's own colour, then its title.
        label->set_markup("<span foreground=\"" + hexColour(accentCases[position]) + "\">\u25CF</span>  " +
                          Glib::Markup::escape_text(std::string(AccentChoices::title(accentCases[position]))));
    });
    accent_.set_factory(factory);
    // With nothing selected, get_selected gives GTK's invalid position, which the bounds check
    // drops.
    accent_.property_selected().signal_changed().connect([this] {
        if (refreshing_) return;
        const auto position = accent_.get_selected();
        if (position < accentCases.size()) settings_.setAccent(accentCases[position]);
    });
    accent_.set_halign(Gtk::Align::START);
    grid->attach(*accentLabel, 0, 1);
    grid->attach(accent_, 1, 1);
    appearanceTab_.append(*grid);

    auto* opacityBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    auto* opacityRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    auto* opacityLabel = Gtk::make_managed<Gtk::Label>("Sidebar Opacity");
    opacityLabel->set_hexpand(true);
    opacityLabel->set_xalign(0);
    percentage_.add_css_class("caption");
    percentage_.add_css_class("numeric");
    percentage_.add_css_class("dim-label");
    opacityRow->append(*opacityLabel);
    opacityRow->append(percentage_);
    opacity_.set_orientation(Gtk::Orientation::HORIZONTAL);
    opacity_.set_range(0.4, 1.0);
    opacity_.set_increments(0.05, 0.05);
    opacity_.set_draw_value(false);
    opacity_.set_hexpand(true);
    opacity_.signal_value_changed().connect([this] {
        if (refreshing_) return;
        // The slider moves in steps of 0.05.
        const double stepped = std::round(opacity_.get_value() / 0.05) * 0.05;
        // The percentage label is not set here. It follows once the store's change signal reaches
        // refresh.
        settings_.setSidebarOpacity(stepped);
    });
    opacityBox->append(*opacityRow);
    opacityBox->append(opacity_);
    opacityBox->append(*caption("Controls the opacity of the sidebar surface."));
    appearanceTab_.append(*opacityBox);
}

void SettingsView::buildGeneralTab() {
    pad(generalTab_);
    showBadge_.signal_toggled().connect([this] {
        // Both check buttons write their state directly. During refresh, the guard stops the
        // set_active calls from writing back.
        if (!refreshing_) settings_.setShowVersionBadge(showBadge_.get_active());
    });
    confirmLargeEdits_.signal_toggled().connect([this] {
        if (!refreshing_) settings_.setConfirmLargeEdits(confirmLargeEdits_.get_active());
    });
    generalTab_.append(showBadge_);
    generalTab_.append(confirmLargeEdits_);
    // This caption describes what the store's setting governs. This view does no checking itself.
    generalTab_.append(*caption("Warn before replacing or deleting more than half of a page with over 20 lines."));
}

void SettingsView::buildAboutTab(const std::string& displayVersion) {
    pad(aboutTab_);
    // Centring the box in both directions keeps the icon, name, version and tagline together in
    // the middle of the tab.
    aboutTab_.set_valign(Gtk::Align::CENTER);
    aboutTab_.set_halign(Gtk::Align::CENTER);
    auto* leaf = Gtk::make_managed<Gtk::Image>();
    leaf->set_from_icon_name(SymbolIcons::iconName("leaf"));
    leaf->set_pixel_size(40);
    leaf->add_css_class("tarnwick-brand");
    auto* name = Gtk::make_managed<Gtk::Label>("Tarnwick");
    name->add_css_class("title-2");
    auto* version = Gtk::make_managed<Gtk::Label>(displayVersion);
    version->add_css_class("numeric");
    version->add_css_class("dim-label");
    auto* tagline = Gtk::make_managed<Gtk::Label>("Local-first website editor");
    tagline->add_css_class("caption");
    tagline->add_css_class("dim-label");
    aboutTab_.append(*leaf);
    aboutTab_.append(*name);
    aboutTab_.append(*version);
    aboutTab_.append(*tagline);
}

void SettingsView::refresh() {
    // The flag must be raised before any control is touched, since each set_active, set_selected
    // or set_value below fires its handler.
    refreshing_ = true;
    for (size_t i = 0; i < appearanceCases.size(); ++i) {
        // Exactly one segment is made active when the stored appearance matches a case. Setting
        // the others to false only clears them.
        appearanceSegments_[i].set_active(settings_.appearance() == appearanceCases[i]);
    }
    for (size_t i = 0; i < accentCases.size(); ++i) {
        // A stored accent matching no case leaves the dropdown's earlier selection in place.
        if (settings_.accent() == accentCases[i]) accent_.set_selected(static_cast<guint>(i));
    }
    // A stored value outside the slider's range shows its own percentage until the slider moves.
    percentage_.set_text(percentageText(settings_.sidebarOpacity()));
    // The scale keeps its value within 0.4 to 1.0, so a stored 0.2 puts the slider at its left end
    // while the label reads 20%.
    opacity_.set_value(settings_.sidebarOpacity());
    showBadge_.set_active(settings_.showVersionBadge());
    confirmLargeEdits_.set_active(settings_.confirmLargeEdits());
    // The flag is cleared only after the last control is set, so user changes are written to the
    // store again from here on.
    refreshing_ = false;
}

} // namespace tarnwick
