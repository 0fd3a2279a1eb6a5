/*
 * Maps file extensions and injection language names to SourceLanguage values by lowercasing ASCII
 * letters and comparing against fixed lists of spellings.
 */
#include "TarnwickCore/Syntax/SourceLanguage.h"

#include <string>

namespace tarnwick {

namespace {

// Shifts only 'A' to 'Z' by 32; other bytes, including UTF-8 sequences, pass unchanged, so
// non-ASCII names simply fail to match.
std::string lowercasedASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

} // namespace

std::optional<SourceLanguage> sourceLanguageForPath(std::string_view documentPath) {
    // Takes the text after the last '/', so "src/app.min.js" yields "app.min.js" and then the
    // extension "js"; a dot in a folder name is ignored.
    size_t slash = documentPath.find_last_of('/');
    std::string_view component = slash == std::string_view::npos ? documentPath : documentPath.substr(slash + 1);
    size_t dot = component.find_last_of('.');
    // No dot means no extension; a trailing dot gives an empty extension, which matches nothing
    // below.
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string extension = lowercasedASCII(component.substr(dot + 1));
    if (extension == "html" || extension == "htm") return SourceLanguage::html;
    if (extension == "css") return SourceLanguage::css;
    if (extension == "js" || extension == "jsx" || extension == "mjs" || extension == "cjs") {
        return SourceLanguage::javascript;
    }
    if (extension == "ts") return SourceLanguage::typescript;
    if (extension == "tsx") return SourceLanguage::tsx;
    return std::nullopt;
}

std::optional<SourceLanguage> sourceLanguageForInjectionName(std::string_view name) {
    const std::string lower = lowercasedASCII(name);
    if (lower == "html") return SourceLanguage::html;
    if (lower == "css" || lower == "scss") return SourceLanguage::css;
    if (lower == "javascript" || lower == "js" || lower == "jsx") return SourceLanguage::javascript;
    if (lower == "typescript" || lower == "ts") return SourceLanguage::typescript;
    if (lower == "tsx") return SourceLanguage::tsx;
    return std::nullopt;
}

} // namespace tarnwick
