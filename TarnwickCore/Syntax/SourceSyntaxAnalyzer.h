#pragma once
#include "TarnwickCore/Syntax/HTMLSyntaxAnalyzer.h"
#include "TarnwickCore/Syntax/TreeSitterSourceSyntaxAnalyzer.h"

#include <string_view>
#include <vector>

namespace tarnwick {

// The editor's one entry to highlighting and folding. Tree-sitter highlights a document whose
// path names a language; anything else, and any failure, falls back to the HTML scanner. Fold
// regions come from the HTML scanner, for HTML documents only. Safe on any thread.
struct SourceSyntaxAnalyzer {
    HTMLSyntaxAnalyzer htmlAnalyzer;
    TreeSitterSourceSyntaxAnalyzer treeSitterAnalyzer;

    SourceSyntaxAnalyzer() = default;
    explicit SourceSyntaxAnalyzer(SourceQueryLocator locator) { treeSitterAnalyzer.locator = std::move(locator); }

    // Spans in the order to apply them: where spans overlap, the later one wins.
    std::vector<HTMLSyntaxSpan> spans(std::u16string_view text, std::string_view documentPath) const;
    // The same for the text `memory` holds, parsing again from its last tree, in the memory's
    // own buffer (`memory.spans`), valid while its lock is held and until its next analysis.
    const std::vector<HTMLSyntaxSpan>& spans(SyntaxParseMemory& memory, std::string_view documentPath) const;
    std::vector<HTMLFoldRegion> foldRegions(std::u16string_view text, std::string_view documentPath) const;
    // The same for the text `memory` holds, scanning from the last analysis's edit on.
    std::vector<HTMLFoldRegion> foldRegions(SyntaxParseMemory& memory, std::string_view documentPath) const;
};

} // namespace tarnwick
