#pragma once
#include "TarnwickCore/Frontend/FrontendPreviewState.h"
#include "TarnwickCore/Frontend/FrontendProjectKind.h"
#include "TarnwickCore/Frontend/FrontendToolAvailability.h"

#include <filesystem>
#include <string>

namespace tarnwick {

// A Vite React project found in a folder: a snapshot taken when it was detected.
struct FrontendProject {
    FrontendProjectKind kind = FrontendProjectKind::viteReact;
    std::filesystem::path rootURL; // standardized: "." and ".." resolved, no trailing "/"
    std::u16string devScript;      // the manifest's "dev" script
    bool hasNodeModules = false;   // a "node_modules" folder existed at detection
    FrontendToolAvailability toolAvailability;

    FrontendProject() = default;
    FrontendProject(FrontendProjectKind kind, const std::filesystem::path& rootURL, std::u16string devScript,
                    bool hasNodeModules, FrontendToolAvailability toolAvailability);

    // The state to show for a freshly detected project.
    FrontendPreviewState initialPreviewState() const;

    // "." and ".." resolved lexically (links are not followed), without a trailing "/".
    static std::filesystem::path standardized(const std::filesystem::path& folder);

    friend bool operator==(const FrontendProject&, const FrontendProject&) = default;
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::FrontendProject> {
    size_t operator()(const tarnwick::FrontendProject& project) const noexcept {
        size_t h = std::hash<int>()(static_cast<int>(project.kind));
        h = h * 31 + std::hash<std::string>()(project.rootURL.string());
        h = h * 31 + std::hash<std::u16string>()(project.devScript);
        h = h * 31 + (project.hasNodeModules ? 1 : 0);
        return h * 31 + std::hash<tarnwick::FrontendToolAvailability>()(project.toolAvailability);
    }
};
