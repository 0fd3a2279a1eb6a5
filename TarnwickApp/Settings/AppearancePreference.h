#pragma once
#include "TarnwickCore/Text/EnumNames.h"

#include <array>
#include <optional>
#include <string_view>

namespace tarnwick {

// The window appearance the user chose; "system" follows the desktop's setting.
enum class AppearancePreference { system, light, dark };

inline constexpr auto appearancePreferenceNames = enumNames<AppearancePreference, char>({
    {AppearancePreference::system, "system"},
    {AppearancePreference::light, "light"},
    {AppearancePreference::dark, "dark"},
});

// The name the settings file keeps.
constexpr std::string_view rawValue(AppearancePreference value) { return appearancePreferenceNames.name(value); }
// The case whose name equals `raw` exactly, letter case included.
constexpr std::optional<AppearancePreference> appearancePreference(std::string_view raw) {
    return appearancePreferenceNames.value(raw);
}

struct AppearancePreferences {
    static constexpr auto allCases = appearancePreferenceNames.cases();

    static constexpr std::string_view title(AppearancePreference value) {
        switch (value) {
        case AppearancePreference::system: return "System";
        case AppearancePreference::light: return "Light";
        case AppearancePreference::dark: return "Dark";
        }
        return "System";
    }
    // Whether the windows prefer a dark theme; absent: follow the system.
    static constexpr std::optional<bool> prefersDark(AppearancePreference value) {
        switch (value) {
        case AppearancePreference::system: return std::nullopt;
        case AppearancePreference::light: return false;
        case AppearancePreference::dark: return true;
        }
        return std::nullopt;
    }
};

} // namespace tarnwick
