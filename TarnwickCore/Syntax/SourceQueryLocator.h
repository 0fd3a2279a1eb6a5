#pragma once
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarnwick {

// Finds the query folder of a grammar's bundle, "<root>/<name>.bundle/queries", under a list
// of search roots.
struct SourceQueryLocator {
    std::vector<std::filesystem::path> searchRoots;

    // The application's resource folder (<executable dir>/../share/tarnwick), then the
    // executable's own folder.
    static SourceQueryLocator standard();

    // The first readable candidate folder; for each root, in order,
    // "<name>.bundle/Contents/Resources/queries" then "<name>.bundle/queries". Roots that are
    // the same folder are tried once. Fails with no_such_file_or_directory.
    std::expected<std::filesystem::path, std::error_code> queriesURL(std::string_view bundleName) const;
};

} // namespace tarnwick
