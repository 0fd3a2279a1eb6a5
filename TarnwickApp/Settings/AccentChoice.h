/*
 * Names each accent choice for the settings file, with lookups between names and cases both ways.
 * It also gives the title shown for each choice and the colour it stands for.
 */
#pragma once
#include "TarnwickApp/Support/Color.h"
#include "TarnwickCore/Text/EnumNames.h"

#include <array>
#include <optional>
#include <string_view>

namespace tarnwick {

// The accent colour the user chose.
enum class AccentChoice { sky, leaf, lavender, peach, graphite };

// rawValue, accentChoice and allCases are all derived from this table, so a new case needs its
// entry here.
inline constexpr auto accentChoiceNames = enumNames<AccentChoice, char>({
    {AccentChoice::sky, "sky"},
    {AccentChoice::leaf, "leaf"},
    {AccentChoice::lavender, "lavender"},
    {AccentChoice::peach, "peach"},
    {AccentChoice::graphite, "graphite"},
});

// The name the settings file keeps.
constexpr std::string_view rawValue(AccentChoice value) { return accentChoiceNames.name(value); }
// The case whose name equals `raw` exactly, letter case included.
constexpr std::optional<AccentChoice> accentChoice(std::string_view raw) { return accentChoiceNames.value(raw); }

struct AccentChoices {
    static constexpr auto allCases = accentChoiceNames.cases();

    static constexpr std::string_view title(AccentChoice value) {
        switch (value) {
        case AccentChoice::sky: return "Sky";
        case AccentChoice::leaf: return "Leaf";
        case AccentChoice::lavender: return "Lavender";
        case AccentChoice::peach: return "Peach";
        case AccentChoice::graphite: return "Graphite";
        }
        // Only a value outside the five cases reaches this line, and it falls back to Sky.
        return "Sky";
    }
    static Color color(AccentChoice value) {
        switch (value) {
        case AccentChoice::sky: return Color::tarnwickSky();
        case AccentChoice::leaf: return {0.40, 0.78, 0.55, 1.0};
        case AccentChoice::lavender: return {0.66, 0.55, 0.95, 1.0};
        case AccentChoice::peach: return {1.0, 0.65, 0.45, 1.0};
        case AccentChoice::graphite: return {0.45, 0.48, 0.55, 1.0};
        }
        // A value outside the five cases gets the sky colour, matching the Sky title above.
        return Color::tarnwickSky();
    }
};

} // namespace tarnwick
