#pragma once
#include "TarnwickCore/Text/SharedText.h"

#include <tree_sitter/api.h>

#include <mutex>
#include <string>

namespace tarnwick {

// What one analysis of a document leaves for the next, so that after a keystroke the work
// follows the edit: the text as one string, changed in place where the text changed (no new
// page-sized buffer per key), and the root layer's syntax tree, edited to match, from which
// tree-sitter parses again reusing every node the edit left alone.
//
// One analysis uses it at a time: hold `lock()` from `update` to the end of the analysis.
class SyntaxParseMemory {
public:
    SyntaxParseMemory() = default;
    ~SyntaxParseMemory();
    SyntaxParseMemory(const SyntaxParseMemory&) = delete;
    SyntaxParseMemory& operator=(const SyntaxParseMemory&) = delete;

    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    // Brings the string in step with `text`: only the units between the common start and end of
    // the old and new texts are replaced, and the kept tree is edited the same way.
    void update(const SharedText& text);
    const std::u16string& text() const { return text_; }

    // The kept root tree, edited to the current text, if it was parsed with `language`; the
    // caller owns it (and may hand it to the parser as the old tree).
    TSTree* takeTree(const TSLanguage* language);
    // Keeps a copy of the root tree of the current text for the next analysis.
    void keepTree(const TSTree* tree, const TSLanguage* language);
    // Forgets the tree (after a failed parse, say); the next analysis parses from scratch.
    void forgetTree();

    // How many highlight records the last analysis collected: the next reserves room for them
    // at once instead of growing (and copying) its buffer step by step.
    size_t lastRecordCount = 0;

private:
    std::mutex mutex_;
    SharedText shared_;
    std::u16string text_;
    TSTree* tree_ = nullptr;
    const TSLanguage* language_ = nullptr;
};

} // namespace tarnwick
