#pragma once
#include "TarnwickApp/Support/Color.h"

#include <array>
#include <optional>
#include <string_view>

namespace tarnwick {

// The accent colour the user chose.
enum class AccentChoice { sky, leaf, lavender, peach, graphite };

struct AccentChoices {
    static constexpr std::array<AccentChoice, 5> allCases{AccentChoice::sky, AccentChoice::leaf, AccentChoice::lavender,
                                                          AccentChoice::peach, AccentChoice::graphite};

    static constexpr std::string_view rawValue(AccentChoice value) {
        switch (value) {
        case AccentChoice::sky: return "sky";
        case AccentChoice::leaf: return "leaf";
        case AccentChoice::lavender: return "lavender";
        case AccentChoice::peach: return "peach";
        case AccentChoice::graphite: return "graphite";
        }
        return "sky";
    }
    static constexpr std::string_view title(AccentChoice value) {
        switch (value) {
        case AccentChoice::sky: return "Sky";
        case AccentChoice::leaf: return "Leaf";
        case AccentChoice::lavender: return "Lavender";
        case AccentChoice::peach: return "Peach";
        case AccentChoice::graphite: return "Graphite";
        }
        return "Sky";
    }
    // Exact match of a raw value, letter case included.
    static constexpr std::optional<AccentChoice> fromRawValue(std::string_view raw) {
        for (auto value : allCases) {
            if (rawValue(value) == raw) return value;
        }
        return std::nullopt;
    }
    static Color color(AccentChoice value) {
        switch (value) {
        case AccentChoice::sky: return Color::tarnwickSky();
        case AccentChoice::leaf: return {0.40, 0.78, 0.55, 1.0};
        case AccentChoice::lavender: return {0.66, 0.55, 0.95, 1.0};
        case AccentChoice::peach: return {1.0, 0.65, 0.45, 1.0};
        case AccentChoice::graphite: return {0.45, 0.48, 0.55, 1.0};
        }
        return Color::tarnwickSky();
    }
};

} // namespace tarnwick
