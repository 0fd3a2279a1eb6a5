#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace tarnwick {

// The window appearance the user chose; "system" follows the desktop's setting.
enum class AppearancePreference { system, light, dark };

struct AppearancePreferences {
    static constexpr std::array<AppearancePreference, 3> allCases{
        AppearancePreference::system, AppearancePreference::light, AppearancePreference::dark};

    static constexpr std::string_view rawValue(AppearancePreference value) {
        switch (value) {
        case AppearancePreference::system: return "system";
        case AppearancePreference::light: return "light";
        case AppearancePreference::dark: return "dark";
        }
        return "system";
    }
    static constexpr std::string_view title(AppearancePreference value) {
        switch (value) {
        case AppearancePreference::system: return "System";
        case AppearancePreference::light: return "Light";
        case AppearancePreference::dark: return "Dark";
        }
        return "System";
    }
    // Exact match of a raw value, letter case included.
    static constexpr std::optional<AppearancePreference> fromRawValue(std::string_view raw) {
        for (auto value : allCases) {
            if (rawValue(value) == raw) return value;
        }
        return std::nullopt;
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
