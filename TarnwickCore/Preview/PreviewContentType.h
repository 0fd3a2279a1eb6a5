#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The content type the preview serves a site file with, chosen by the file's extension alone
// (the text after the last "." of the last path component, compared lower-cased).
struct PreviewContentType {
    // "text/html", "image/png", ...; "application/octet-stream" for anything not in the table.
    static std::string mimeType(std::string_view filePath);
    // "utf-8" for the text types; absent for binary types and for source maps.
    static std::optional<std::string> textEncodingName(std::string_view filePath);
    // The lower-cased extension of the last path component; empty when there is none.
    static std::string extension(std::string_view filePath);
};

} // namespace tarnwick
