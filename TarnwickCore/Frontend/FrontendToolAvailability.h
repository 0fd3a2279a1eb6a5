#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The node and npm executables found in the fixed tool folders, as absolute paths.
struct FrontendToolAvailability {
    std::optional<std::string> nodePath;
    std::optional<std::string> npmPath;

    // Looks in a Node version manager's folder when the search path names one (nvm, fnm,
    // Volta, asdf, mise, nodenv, nodebrew), then in /opt/homebrew/bin, /usr/local/bin,
    // /usr/bin and the user's ~/.local/bin, in that order. No other folder of the search path
    // is consulted.
    static FrontendToolAvailability current();
    // The same with the search path, the home folder and the test for an executable file given.
    static FrontendToolAvailability current(const std::function<bool(const std::string&)>& isExecutableFile,
                                            const std::string& searchPath = {}, const std::string& homeFolder = {});

    // The folders looked in, in order.
    static std::vector<std::string> toolFolders(const std::string& searchPath, const std::string& homeFolder);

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
