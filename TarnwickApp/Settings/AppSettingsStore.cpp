/*
 * Keeps the five preferences in memory, loaded once through UserDefaults, and writes each
 * assignment back through it. Every setter stores the value and writes its key even when nothing
 * changed. It emits that setting's signal only on a change. Sidebar opacity is clamped before it
 * is written.
 */
#include "TarnwickApp/Settings/AppSettingsStore.h"

#include "TarnwickApp/Settings/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

// The registered values answer for keys the settings file lacks.
AppSettingsStore::AppSettingsStore(UserDefaults& defaults) : defaults_(defaults) {
    defaults_.registerDefaults({
        {appearanceKey, "system"},
        {sidebarOpacityKey, 0.85},
        {showVersionBadgeKey, true},
        {accentKey, "sky"},
        {confirmLargeEditsKey, true},
    });
    // Loaded as stored: no clamp, no write-back, no signal.
    appearance_ = appearancePreference(defaults_.string(appearanceKey).value_or(""))
                      .value_or(AppearancePreference::system);
    sidebarOpacity_ = defaults_.doubleValue(sidebarOpacityKey);
    showVersionBadge_ = defaults_.boolValue(showVersionBadgeKey);
    // An unknown or misspelled name falls back to sky, just like a missing one.
    accent_ = accentChoice(defaults_.string(accentKey).value_or("")).value_or(AccentChoice::sky);
    confirmLargeEdits_ = defaults_.boolValue(confirmLargeEditsKey);
}

AppSettingsStore& AppSettingsStore::shared() {
    static AppSettingsStore* store = new AppSettingsStore(UserDefaults::standard());
    return *store;
}

void AppSettingsStore::setAppearance(AppearancePreference value) {
    bool changed = value != appearance_;
    appearance_ = value;
    // The key is written before the signal, so a handler that reads the defaults sees the new
    // name.
    defaults_.setString(appearanceKey, std::string(rawValue(value)));
    if (changed) appearanceChanged_.emit();
}

void AppSettingsStore::setSidebarOpacity(double value) {
    // NaN never equals itself, so assigning NaN always counts as a change.
    bool changed = !(value == sidebarOpacity_);
    sidebarOpacity_ = value;
    if (changed) sidebarOpacityChanged_.emit();
    // min and max that prefer the number when one side is NaN, so NaN clamps to 1.0.
    double upper = std::isnan(value) ? maximumSidebarOpacity : std::min(value, maximumSidebarOpacity);
    double clamped = std::max(upper, minimumSidebarOpacity);
    if (!(clamped == value)) {
        // Out of range, the call repeats with the clamped value. For 1.5, the first pass stores
        // and signals 1.5. The second stores 1.0, signals again because 1.0 differs from 1.5, and
        // writes 1.0.
        setSidebarOpacity(clamped);
        return;
    }
    defaults_.setDouble(sidebarOpacityKey, value);
}

void AppSettingsStore::setShowVersionBadge(bool value) {
    bool changed = value != showVersionBadge_;
    showVersionBadge_ = value;
    defaults_.setBool(showVersionBadgeKey, value);
    if (changed) showVersionBadgeChanged_.emit();
}

void AppSettingsStore::setAccent(AccentChoice value) {
    bool changed = value != accent_;
    accent_ = value;
    defaults_.setString(accentKey, std::string(rawValue(value)));
    if (changed) accentChanged_.emit();
}

void AppSettingsStore::setConfirmLargeEdits(bool value) {
    bool changed = value != confirmLargeEdits_;
    confirmLargeEdits_ = value;
    defaults_.setBool(confirmLargeEditsKey, value);
    if (changed) confirmLargeEditsChanged_.emit();
}

} // namespace tarnwick
