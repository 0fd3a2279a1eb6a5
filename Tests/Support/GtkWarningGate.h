#pragma once
#include <string>

namespace tarnwick::test {

// Window tests end on any GLib or GTK warning or critical, as under G_DEBUG=fatal-warnings, so a
// widget used in a state it does not allow fails the test instead of scrolling past in its output.
// Call once, before GTK starts.
void installGtkWarningGate();

// Lets one warning through while it lives: a message of `domain` that contains `messagePart`.
// Only for a warning that is not this program's own doing; say why where it is used.
class AllowedGtkWarning {
public:
    AllowedGtkWarning(std::string domain, std::string messagePart);
    ~AllowedGtkWarning();
    AllowedGtkWarning(const AllowedGtkWarning&) = delete;
    AllowedGtkWarning& operator=(const AllowedGtkWarning&) = delete;

private:
    std::string domain_;
    std::string messagePart_;
};

} // namespace tarnwick::test
