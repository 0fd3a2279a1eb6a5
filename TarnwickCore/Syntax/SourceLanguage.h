#pragma once
#include <optional>
#include <string_view>

namespace tarnwick {

// The languages tree-sitter highlights.
enum class SourceLanguage { html, css, javascript, typescript, tsx };

// By the extension of a document's path (the text after the last "." of its last component,
// compared without case); nothing for any other.
std::optional<SourceLanguage> sourceLanguageForPath(std::string_view documentPath);
// By the language name an injection query yields ("js", "scss", ...), compared without case.
std::optional<SourceLanguage> sourceLanguageForInjectionName(std::string_view name);

} // namespace tarnwick
