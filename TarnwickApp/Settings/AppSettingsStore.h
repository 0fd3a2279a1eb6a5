#pragma once
#include "TarnwickApp/Settings/AccentChoice.h"
#include "TarnwickApp/Settings/AppearancePreference.h"

#include <sigc++/sigc++.h>

namespace tarnwick {

class UserDefaults;

// The application-wide preferences, one instance for the process. Reads come from memory;
// every assignment writes its key at once (also when the value is unchanged) and signals
// only a real change. Main thread only.
class AppSettingsStore {
public:
    static constexpr const char* appearanceKey = "settings.appearance";
    static constexpr const char* sidebarOpacityKey = "settings.sidebarOpacity";
    static constexpr const char* showVersionBadgeKey = "settings.showVersionBadge";
    static constexpr const char* accentKey = "settings.accent";
    static constexpr const char* confirmLargeEditsKey = "settings.confirmLargeEdits";
    static constexpr double minimumSidebarOpacity = 0.4;
    static constexpr double maximumSidebarOpacity = 1.0;

    // Registers the defaults with `defaults` (in memory only) and loads the five values.
    explicit AppSettingsStore(UserDefaults& defaults);
    AppSettingsStore(const AppSettingsStore&) = delete;
    AppSettingsStore& operator=(const AppSettingsStore&) = delete;

    // Made on first use with UserDefaults::standard().
    static AppSettingsStore& shared();

    AppearancePreference appearance() const { return appearance_; }
    double sidebarOpacity() const { return sidebarOpacity_; }
    bool showVersionBadge() const { return showVersionBadge_; }
    AccentChoice accent() const { return accent_; }
    bool confirmLargeEdits() const { return confirmLargeEdits_; }
    UserDefaults& defaults() const { return defaults_; }

    void setAppearance(AppearancePreference value);
    // Clamped to 0.4 ... 1.0 (NaN gives 1.0); only the clamped value is written.
    void setSidebarOpacity(double value);
    void setShowVersionBadge(bool value);
    void setAccent(AccentChoice value);
    void setConfirmLargeEdits(bool value);

    sigc::signal<void()>& signal_appearance_changed() { return appearanceChanged_; }
    sigc::signal<void()>& signal_sidebarOpacity_changed() { return sidebarOpacityChanged_; }
    sigc::signal<void()>& signal_showVersionBadge_changed() { return showVersionBadgeChanged_; }
    sigc::signal<void()>& signal_accent_changed() { return accentChanged_; }
    sigc::signal<void()>& signal_confirmLargeEdits_changed() { return confirmLargeEditsChanged_; }

private:
    UserDefaults& defaults_;
    AppearancePreference appearance_ = AppearancePreference::system;
    double sidebarOpacity_ = 0.85;
    bool showVersionBadge_ = true;
    AccentChoice accent_ = AccentChoice::sky;
    bool confirmLargeEdits_ = true;

    sigc::signal<void()> appearanceChanged_, sidebarOpacityChanged_, showVersionBadgeChanged_, accentChanged_,
        confirmLargeEditsChanged_;
};

} // namespace tarnwick
