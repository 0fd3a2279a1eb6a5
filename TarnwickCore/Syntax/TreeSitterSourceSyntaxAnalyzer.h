#pragma once
#include "TarnwickCore/Syntax/HTMLSyntaxSpan.h"
#include "TarnwickCore/Syntax/LayeredHighlighter.h"
#include "TarnwickCore/Syntax/SourceLanguage.h"
#include "TarnwickCore/Syntax/SourceQueryLocator.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Highlighting with tree-sitter, injected languages included. Compiled configurations are kept
// for the life of the process, by language and query folder, so only the first call compiles.
struct TreeSitterSourceSyntaxAnalyzer {
    SourceQueryLocator locator = SourceQueryLocator::standard();
    uint32_t maximumDepth = LayeredHighlighter::defaultMaximumDepth;

    // Nothing for an empty text, a path without a language, or any failure on the way.
    std::optional<std::vector<HTMLSyntaxSpan>> spans(std::u16string_view text, std::string_view documentPath) const;
    // The same for the text `memory` holds, parsing again from its last tree (see
    // LayeredHighlighter).
    std::optional<std::vector<HTMLSyntaxSpan>> spans(SyntaxParseMemory& memory, std::string_view documentPath) const;

    // The grammar, configuration name and query bundle of each language.
    std::expected<std::shared_ptr<const SyntaxLanguageConfiguration>, std::string>
    configuration(SourceLanguage language) const;
    // Compiles the configurations of every language ahead of their first use, HTML and what it
    // injects first: a document opened meanwhile waits only for what is still compiling.
    void prepareAllLanguages() const;
    // Whether prepareAllLanguages is running somewhere: an analysis now may wait for it.
    static bool isPreparing();
    // An injected language by its injection name, or nothing.
    std::shared_ptr<const SyntaxLanguageConfiguration> languageProvider(std::string_view injectionName) const;

    // Byte ranges to UTF-16 spans: location start/2, length end/2 - start/2; empty ones dropped.
    static std::vector<HTMLSyntaxSpan> spans(const SyntaxHighlights& highlights);
    // The same into `into`, which is emptied first and keeps its room.
    static void spans(const SyntaxHighlights& highlights, std::vector<HTMLSyntaxSpan>& into);
    // The spans of the text `memory` holds into its own kept buffer (`memory.spans`); false,
    // and that buffer left as it was, when there are none to give (as for `spans(memory, …)`).
    bool spansInMemory(SyntaxParseMemory& memory, std::string_view documentPath) const;
};

} // namespace tarnwick
