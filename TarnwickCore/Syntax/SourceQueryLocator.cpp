/*
 * Finds a bundle's queries directory by trying candidate paths under search roots derived from the
 * running executable's location.
 */
#include "TarnwickCore/Syntax/SourceQueryLocator.h"

#include <unistd.h>

#include <set>
#include <string>

namespace tarnwick {

namespace fs = std::filesystem;

SourceQueryLocator SourceQueryLocator::standard() {
    std::error_code ec;
    // On failure the locator is returned default-constructed rather than with executable-relative
    // roots.
    fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    SourceQueryLocator locator;
    if (ec || executable.empty()) return locator;
    const fs::path folder = executable.parent_path();
    locator.searchRoots = {folder / ".." / "share" / "tarnwick", folder};
    return locator;
}

std::expected<fs::path, std::error_code> SourceQueryLocator::queriesURL(std::string_view bundleName) const {
    const std::string folderName = std::string(bundleName) + ".bundle";
    std::set<fs::path> seen;
    for (const auto& root : searchRoots) {
        const fs::path standardized = root.lexically_normal();
        // Roots that normalise to the same path are searched once.
        if (!seen.insert(standardized).second) continue;
        for (const fs::path& candidate : {standardized / folderName / "Contents" / "Resources" / "queries",
                                         standardized / folderName / "queries"}) {
            const fs::path path = candidate.lexically_normal();
            std::error_code ec;
            // A directory counts only if this process may read and enter it; otherwise the next
            // candidate is tried.
            if (fs::is_directory(path, ec) && ::access(path.c_str(), R_OK | X_OK) == 0) return path;
        }
    }
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

} // namespace tarnwick
