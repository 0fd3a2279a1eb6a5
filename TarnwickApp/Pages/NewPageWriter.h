#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace tarnwick {

// Page creation's checks on the file system and its one write: the new page lands inside the
// site, on no existing item, in an existing folder that git tracks, written through the
// application's ordered file writer. Holds nothing; the workspace picks the path and the text
// and shows the page once it is written.
struct NewPageWriter {
    // Writes `text` as the page `normalizedPath` (already validated by NewPagePath) of the site
    // at `root`; the error is the sentence that says why it was not written.
    static std::expected<void, std::u16string> write(const std::filesystem::path& root,
                                                     const std::u16string& normalizedPath, const std::u16string& text);

    // Whether `path` lies inside `root` or is it, after resolving symbolic links (for a path that
    // does not exist yet, on its longest existing prefix).
    static constexpr const char16_t* notInRepositoryMessage =
        u"Cannot create pages because the opened site is not inside a Git repository.";

    static bool isDescendant(const std::filesystem::path& path, const std::filesystem::path& root);
    // Something is at the path, a symbolic link included even when it leads nowhere.
    static bool itemExists(const std::filesystem::path& path);
};

} // namespace tarnwick
