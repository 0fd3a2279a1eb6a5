#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The rules that turn the text typed for a new page into the page's "/"-separated path inside
// the site, and that refuse what cannot be one. Text only: whether the path exists, where its
// links lead and whether git tracks its folder are the caller's to check.
struct NewPagePath {
    static constexpr std::u16string_view outsideSiteMessage =
        u"Create pages inside the opened site; parent-directory paths are not allowed.";

    // Trimmed, "\" read as "/", empty pieces dropped, ".html" added when the name has no
    // extension (a leading dot names a hidden file, not an extension).
    static std::u16string normalized(std::u16string_view typed);
    // The typed text as a page path, or the sentence that says why it cannot be one.
    static std::expected<std::u16string, std::u16string> validated(std::u16string_view typed);
    // Whether a piece of the path is "." or "..".
    static bool containsUnsafeComponent(std::u16string_view path);
    // The folder part of a relative path; "" for a file at the top.
    static std::u16string parentPath(std::u16string_view relativePath);
    // What the New Page sheet offers: "untitled.html" in the selected document's folder.
    static std::u16string suggested(const std::optional<std::u16string>& selectedRelativePath);
};

} // namespace tarnwick
