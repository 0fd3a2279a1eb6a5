#pragma once
#include <filesystem>

namespace tarnwick {

// The last component of a folder path, also when it was given with a trailing "/".
inline std::filesystem::path folderName(const std::filesystem::path& folder) {
    auto normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path()) normal = normal.parent_path();
    return normal.filename();
}

} // namespace tarnwick
