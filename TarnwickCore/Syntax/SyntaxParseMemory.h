#pragma once
#include "TarnwickCore/Syntax/HTMLSyntaxSpan.h"
#include "TarnwickCore/Text/SharedText.h"

#include <tree_sitter/api.h>

#include <memory>
#include <mutex>
#include <string>

namespace tarnwick {

struct SyntaxKeptHighlights;  // the highlighter's own
struct HTMLKeptFolds;         // the HTML scanner's own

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

    // The last analysis's spans. The next writes over them in place: a large page's spans are a
    // buffer of several megabytes, which, made afresh after every key, was faulted in page by
    // page each time.
    std::vector<HTMLSyntaxSpan> spans;

    // What the last analysis's highlighting found, for the next to refresh only what the edit
    // changed (see LayeredHighlighter); nothing when the next must start afresh.
    std::shared_ptr<SyntaxKeptHighlights> keptHighlights;
    // How much of the text, in UTF-16LE bytes, the last analysis queried the root layer over:
    // the whole text when it started afresh.
    size_t lastQueriedBytes = 0;
    // And the injected layers: the window of each refreshed from its tree, the ranges of each
    // parsed and queried whole.
    size_t lastQueriedInjectedBytes = 0;

    // The version of the text: one more with each `update` that changes it.
    uint64_t version() const { return version_; }
    // The edit from the text at `version` to the current one, in UTF-16LE bytes and points:
    // `one` when a single `update` changed the text since, `none` when none did, `several`
    // when more did (their combined edit is not kept).
    struct Edit {
        enum class Count { none, one, several } count = Count::none;
        TSInputEdit edit{};
    };
    Edit editSince(uint64_t version) const;

    // What the last analysis's folding found, for the next to scan only from the edit on (see
    // HTMLSyntaxAnalyzer); nothing when the next must start afresh.
    std::shared_ptr<HTMLKeptFolds> keptFolds;

private:
    std::mutex mutex_;
    SharedText shared_;
    std::u16string text_;
    TSTree* tree_ = nullptr;
    const TSLanguage* language_ = nullptr;
    uint64_t version_ = 0;
    TSInputEdit lastEdit_{};
};

} // namespace tarnwick
