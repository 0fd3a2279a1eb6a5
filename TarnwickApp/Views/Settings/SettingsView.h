#pragma once
#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/label.h>
#include <gtkmm/notebook.h>
#include <gtkmm/scale.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/window.h>

#include <array>
#include <string>

namespace tarnwick {

class AppSettingsStore;

// The Settings window: Appearance, General and About. Every control writes straight through to
// the shared settings store (no Apply step) and follows it when it changes elsewhere.
class SettingsView : public Gtk::Window {
public:
    SettingsView(AppSettingsStore& settings, const std::string& displayVersion);

    // "%.0f%%" of the opacity times 100: 0.85 shows as 85%.
    static std::string percentageText(double opacity);

    // For tests.
    Gtk::Notebook& tabs() { return tabs_; }
    Gtk::ToggleButton& appearanceSegment(size_t index) { return appearanceSegments_.at(index); }
    Gtk::DropDown& accentPicker() { return accent_; }
    Gtk::Scale& opacitySlider() { return opacity_; }
    Glib::ustring percentageLabel() const { return percentage_.get_text(); }
    Gtk::CheckButton& versionBadgeToggle() { return showBadge_; }
    Gtk::CheckButton& largeEditToggle() { return confirmLargeEdits_; }

private:
    void buildAppearanceTab();
    void buildGeneralTab();
    void buildAboutTab(const std::string& displayVersion);
    void refresh();

    AppSettingsStore& settings_;
    bool refreshing_ = false;
    Gtk::Notebook tabs_;
    Gtk::Box appearanceTab_{Gtk::Orientation::VERTICAL, 14};
    std::array<Gtk::ToggleButton, 3> appearanceSegments_;
    Gtk::DropDown accent_;
    Gtk::Label percentage_;
    Gtk::Scale opacity_;
    Gtk::Box generalTab_{Gtk::Orientation::VERTICAL, 10};
    Gtk::CheckButton showBadge_{"Show version badge in sidebar"};
    Gtk::CheckButton confirmLargeEdits_{"Confirm large editor changes"};
    Gtk::Box aboutTab_{Gtk::Orientation::VERTICAL, 10};
};

} // namespace tarnwick
