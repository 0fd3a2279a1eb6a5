#pragma once
#include <filesystem>

namespace tarnwick {

// Where the application finds what it ships and where it keeps its own data.
struct ResourcePaths {
    // <directory of the executable>/../share/tarnwick
    static std::filesystem::path resourceFolder();
    // $XDG_DATA_HOME/tarnwick, or ~/.local/share/tarnwick
    static std::filesystem::path applicationSupportFolder();
    // $XDG_CONFIG_HOME/tarnwick, or ~/.config/tarnwick
    static std::filesystem::path configurationFolder();
};

} // namespace tarnwick
