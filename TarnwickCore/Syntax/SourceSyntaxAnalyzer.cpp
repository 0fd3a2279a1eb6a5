/*
 * Sends highlighting to the tree-sitter analyzer first and falls back to the HTML scanner when it
 * yields nothing; folding is answered by the HTML scanner, and only for documents whose path maps
 * to HTML.
 */
#include "TarnwickCore/Syntax/SourceSyntaxAnalyzer.h"

namespace tarnwick {

std::vector<HTMLSyntaxSpan> SourceSyntaxAnalyzer::spans(std::u16string_view text, std::string_view documentPath) const {
    if (auto highlighted = treeSitterAnalyzer.spans(text, documentPath)) return std::move(*highlighted);
    return htmlAnalyzer.spans(text);
}

const std::vector<HTMLSyntaxSpan>& SourceSyntaxAnalyzer::spans(SyntaxParseMemory& memory,
                                                                std::string_view documentPath) const {
    // When tree-sitter fails, the HTML spans are written into `memory.spans` too, so the returned
    // reference names the same buffer whichever analyzer produced it.
    if (!treeSitterAnalyzer.spansInMemory(memory, documentPath)) memory.spans = htmlAnalyzer.spans(memory.text());
    return memory.spans;
}

std::vector<HTMLFoldRegion> SourceSyntaxAnalyzer::foldRegions(std::u16string_view text,
                                                              std::string_view documentPath) const {
    // A path that names no language is an empty optional, which compares unequal to `html`, so it
    // gets no fold regions either.
    if (sourceLanguageForPath(documentPath) != SourceLanguage::html) return {};
    return htmlAnalyzer.foldRegions(text);
}

std::vector<HTMLFoldRegion> SourceSyntaxAnalyzer::foldRegions(SyntaxParseMemory& memory,
                                                              std::string_view documentPath) const {
    if (sourceLanguageForPath(documentPath) != SourceLanguage::html) return {};
    return htmlAnalyzer.foldRegions(memory);
}

} // namespace tarnwick
