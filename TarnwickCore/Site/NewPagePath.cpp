/*
 * Turns typed text into a page path inside the site. normalized trims the text, reads backslashes
 * as slashes, drops empty pieces and appends .html to a last name without an extension. validated
 * refuses a leading slash before normalizing, then refuses an empty result, an extension other
 * than .html or .htm, and any "." or ".." piece, each with its own sentence. parentPath and
 * suggested reuse the same piece splitting to offer untitled.html beside the selected page.
 */
#include "TarnwickCore/Site/NewPagePath.h"

#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace tarnwick {

namespace {

// The pieces of a "/"-separated path, empty ones dropped.
std::vector<std::u16string_view> pathPieces(std::u16string_view path) {
    std::vector<std::u16string_view> pieces;
    for (auto piece : TextUtilities::split(path, u'/'))
        if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

std::u16string joined(const std::vector<std::u16string_view>& pieces, size_t count) {
    std::u16string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) out.push_back(u'/');
        out.append(pieces[i]);
    }
    return out;
}

} // namespace

std::u16string NewPagePath::normalized(std::u16string_view typed) {
    std::u16string path(TextUtilities::trimmingWhitespaceAndNewlines(typed));
    std::ranges::replace(path, u'\\', u'/');
    auto pieces = pathPieces(path);
    auto result = joined(pieces, pieces.size());
    if (result.empty()) return result;
    auto name = std::u16string_view(result).substr(result.rfind(u'/') == std::u16string::npos ? 0 : result.rfind(u'/') + 1);
    auto dot = name.rfind(u'.');
    // A name like ".profile" (dot at 0) or "notes." (trailing dot) counts as having no extension,
    // so "notes." becomes "notes..html".
    if (dot == std::u16string_view::npos || dot == 0 || dot + 1 == name.size()) result += u".html";
    return result;
}

std::expected<std::u16string, std::u16string> NewPagePath::validated(std::u16string_view typed) {
    auto trimmed = TextUtilities::trimmingWhitespaceAndNewlines(typed);
    // Checked on the trimmed text because normalization drops the empty first piece, which would
    // quietly turn "/a" into "a.html".
    if (!trimmed.empty() && trimmed.front() == u'/')
        return std::unexpected(u"Create pages inside the opened site; absolute paths are not allowed.");
    auto path = normalized(trimmed);
    if (path.empty()) return std::unexpected(u"Enter a relative page path, such as about.html.");
    // extension() gives the last dot suffix with its dot, so "Page.HTM" lowercases to ".htm" and
    // passes.
    auto extension = TextUtilities::lowercased(u16(std::filesystem::path(u8(path)).extension().string()));
    if (extension != u".html" && extension != u".htm") return std::unexpected(u"New pages must be .html or .htm files.");
    if (containsUnsafeComponent(path)) return std::unexpected(std::u16string(outsideSiteMessage));
    return path;
}

bool NewPagePath::containsUnsafeComponent(std::u16string_view path) {
    return std::ranges::any_of(pathPieces(path), [](auto piece) { return piece == u"." || piece == u".."; });
}

std::u16string NewPagePath::parentPath(std::u16string_view relativePath) {
    auto pieces = pathPieces(relativePath);
    // Fewer than two pieces means a top-level file or nothing at all, so the folder is empty.
    if (pieces.size() < 2) return u"";
    return joined(pieces, pieces.size() - 1);
}

std::u16string NewPagePath::suggested(const std::optional<std::u16string>& selectedRelativePath) {
    if (!selectedRelativePath) return u"untitled.html";
    auto folder = parentPath(*selectedRelativePath);
    if (folder.empty()) return u"untitled.html";
    return folder + u"/untitled.html";
}

} // namespace tarnwick
