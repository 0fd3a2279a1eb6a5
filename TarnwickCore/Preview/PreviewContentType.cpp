/*
 * Maps a site file's extension to the MIME type and text encoding the preview serves it with. A
 * single fixed table is used, which mimeType and textEncodingName both read through lookup and
 * extension.
 */
#include "TarnwickCore/Preview/PreviewContentType.h"

namespace tarnwick {

namespace {

struct Row {
    std::string_view extension;
    std::string_view mimeType;
    // Marks the types served with the "utf-8" encoding name.
    bool text;
};

// Source maps are JSON but carry no encoding name, unlike ".json" files.
constexpr Row rows[] = {
    {"html", "text/html", true},
    {"htm", "text/html", true},
    {"css", "text/css", true},
    {"js", "text/javascript", true},
    {"mjs", "text/javascript", true},
    {"json", "application/json", true},
    {"map", "application/json", false},
    {"svg", "image/svg+xml", true},
    {"png", "image/png", false},
    {"jpg", "image/jpeg", false},
    {"jpeg", "image/jpeg", false},
    {"gif", "image/gif", false},
    {"webp", "image/webp", false},
    {"ico", "image/x-icon", false},
    {"woff", "font/woff", false},
    {"woff2", "font/woff2", false},
    {"ttf", "font/ttf", false},
    {"otf", "font/otf", false},
    {"txt", "text/plain", true},
};

// A linear search. Table extensions are lower-case, matching what extension returns; a path with
// no extension finds no row.
const Row* lookup(std::string_view filePath) {
    std::string ext = PreviewContentType::extension(filePath);
    if (ext.empty()) return nullptr;
    for (const Row& row : rows) {
        if (row.extension == ext) return &row;
    }
    return nullptr;
}

} // namespace

std::string PreviewContentType::extension(std::string_view filePath) {
    // Only '/' separates components, so a backslash stays part of the name.
    auto slash = filePath.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? filePath : filePath.substr(slash + 1);
    auto dot = name.find_last_of('.');
    // A leading dot (".htaccess") names a hidden file, not an extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    // A trailing dot gives an empty extension, which matches no row. "Site.HTML" gives "html" and
    // "a.tar.gz" gives "gz".
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) {
        // Only ASCII letters are folded.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

std::string PreviewContentType::mimeType(std::string_view filePath) {
    const Row* row = lookup(filePath);
    // Unknown or missing extensions are served as generic binary.
    return std::string(row ? row->mimeType : "application/octet-stream");
}

std::optional<std::string> PreviewContentType::textEncodingName(std::string_view filePath) {
    const Row* row = lookup(filePath);
    if (row && row->text) return "utf-8";
    return std::nullopt;
}

} // namespace tarnwick
