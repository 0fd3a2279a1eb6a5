#pragma once
#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

// The node and npm executables found in the fixed tool folders, as absolute paths.
struct FrontendToolAvailability {
    std::optional<std::string> nodePath;
    std::optional<std::string> npmPath;

    // Looks in /opt/homebrew/bin, /usr/local/bin and /usr/bin, in that order; the user's
    // search path is not consulted.
    static FrontendToolAvailability current();
    // The same with the test for an executable file given (for tests).
    static FrontendToolAvailability current(const std::function<bool(const std::string&)>& isExecutableFile);

    friend bool operator==(const FrontendToolAvailability&, const FrontendToolAvailability&) = default;
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::FrontendToolAvailability> {
    size_t operator()(const tarnwick::FrontendToolAvailability& value) const noexcept {
        auto part = [](const std::optional<std::string>& path) {
            return path ? std::hash<std::string>()(*path) * 31 + 1 : 0;
        };
        return part(value.nodePath) * 1000003u ^ part(value.npmPath);
    }
};
