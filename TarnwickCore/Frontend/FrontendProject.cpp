/*
 * Holds a detected project's snapshot. The constructor standardizes the root folder.
 * initialPreviewState picks the first state from whether node and npm were found and whether
 * dependencies are installed.
 */
#include "TarnwickCore/Frontend/FrontendProject.h"

namespace tarnwick {

namespace fs = std::filesystem;

FrontendProject::FrontendProject(FrontendProjectKind kind, const fs::path& rootURL, std::u16string devScript,
                                 bool hasNodeModules, FrontendToolAvailability toolAvailability)
    : kind(kind), rootURL(standardized(rootURL)), devScript(std::move(devScript)), hasNodeModules(hasNodeModules),
      toolAvailability(std::move(toolAvailability)) {}

fs::path FrontendProject::standardized(const fs::path& folder) {
    std::string text = folder.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

FrontendPreviewState FrontendProject::initialPreviewState() const {
    // The checks run in order, node, then npm, then node_modules, so a missing node is reported
    // even when the others are also missing.
    if (!toolAvailability.nodePath) {
        return FrontendPreviewState::failed(u"Node.js was not found. Install Node.js before starting the Vite preview.");
    }
    if (!toolAvailability.npmPath) {
        return FrontendPreviewState::failed(u"npm was not found. Install npm before starting the Vite preview.");
    }
    if (!hasNodeModules) return FrontendPreviewState::needsInstall();
    return FrontendPreviewState::ready();
}

} // namespace tarnwick
