#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

// The application's one style sheet, installed on each display once, at application priority.
// It is made of named parts: each view adds its own rules the first time it is built, or only
// names style classes another part defines. The parts keep the order in which they were first
// added, and a later part wins where two set the same property of the same widget, so the look
// does not depend on which provider GTK happened to be given first.
struct Stylesheet {
    // Adds the part's rules the first time the part is named; later calls do nothing, so a view
    // may call this from every constructor. `rules` is only called then.
    static void ensure(std::string_view part, const std::function<std::string()>& rules);
    // Puts `rules` in place of the part's rules (adding the part when it is new), for rules that
    // follow a setting such as the accent colour.
    static void replace(std::string_view part, const std::string& rules);
    // Whether the part has been added.
    static bool has(std::string_view part);
};

} // namespace tarnwick
