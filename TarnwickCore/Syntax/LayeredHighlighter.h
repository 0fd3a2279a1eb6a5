#pragma once
#include "TarnwickCore/Syntax/SyntaxLanguageConfiguration.h"
#include "TarnwickCore/Syntax/SyntaxParseMemory.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// One highlighted range: a capture name and a range of byte offsets into the UTF-16LE encoding
// of the text (twice the UTF-16 offsets).
struct SyntaxHighlightRange {
    uint32_t startByte = 0;
    uint32_t endByte = 0;
    uint32_t nameIndex = 0;  // into SyntaxHighlights::names
    uint32_t depth = 0;      // of the layer it came from; 0 is the root

    friend bool operator==(const SyntaxHighlightRange&, const SyntaxHighlightRange&) = default;
};

struct SyntaxHighlights {
    std::vector<std::string> names;  // capture names ("function.method.call"), in order of first use
    std::vector<SyntaxHighlightRange> ranges;

    friend bool operator==(const SyntaxHighlights&, const SyntaxHighlights&) = default;

    std::string_view name(const SyntaxHighlightRange& range) const { return names[range.nameIndex]; }
};

// The configuration of an injected language by the name its host's injection query gives, or
// nothing when that language is not highlighted.
using SyntaxInjectionProvider =
    std::function<std::shared_ptr<const SyntaxLanguageConfiguration>(std::string_view languageName)>;

// Highlights a text with a root language and the languages injected into it.
//
// The root layer (depth 0) parses the whole text as UTF-16LE. Each layer below the maximum
// depth runs its injection query: a match names its language with `#set! injection.language`
// or an `@injection.language` capture and its text with `@injection.content` captures. The
// content is parsed as a layer one deeper, over included ranges of the same text: the content
// nodes without their children (unless `injection.include-children`), clipped to the host
// layer's own ranges. Matches of an `injection.combined` pattern with the same language form
// one layer; every other match is a layer of its own. So with the maximum depth of 4 there
// are layers at depths 0 to 4, and a layer at depth 4 injects nothing.
//
// Every layer's highlight query runs with the predicates #eq?, #not-eq?, #match?, #not-match?
// and #any-of? (#is-not? local always holds; locals are not tracked). Captures are clipped to
// their layer's ranges; captures whose name starts with "_" are not highlights.
//
// Order of the result, so that applying the ranges in order lets the right one win:
// by start ascending, then end descending (an enclosing range before the ranges inside it),
// then depth ascending (the host before what is injected into it), then the document order
// of the layers.
// Of several captures of one range in one layer only the last pattern's is kept: later
// patterns refine earlier ones, as the shipped highlight queries are written.
class LayeredHighlighter {
public:
    static constexpr uint32_t defaultMaximumDepth = 4;

    // Nothing when the root layer cannot be parsed (or the text is too long to address).
    // A page with many injected layers (scripts, styles) spreads them over up to
    // `threadLimit` threads (0: a few, by the machine); the result does not depend on it.
    // `provider` may be called from those threads.
    static std::optional<SyntaxHighlights> highlight(std::u16string_view text,
                                                     const std::shared_ptr<const SyntaxLanguageConfiguration>& root,
                                                     const SyntaxInjectionProvider& provider,
                                                     uint32_t maximumDepth = defaultMaximumDepth,
                                                     unsigned threadLimit = 0);
    // The same for the text `memory` holds (its caller holds its lock and has brought it up to
    // date): the root layer is parsed again from the tree the last analysis left there, edited
    // to the text, and the new tree stays there for the next. The result is the one a parse
    // from scratch gives.
    static std::optional<SyntaxHighlights> highlight(SyntaxParseMemory& memory,
                                                     const std::shared_ptr<const SyntaxLanguageConfiguration>& root,
                                                     const SyntaxInjectionProvider& provider,
                                                     uint32_t maximumDepth = defaultMaximumDepth,
                                                     unsigned threadLimit = 0);

private:
    static std::optional<SyntaxHighlights> highlight(std::u16string_view text,
                                                     const std::shared_ptr<const SyntaxLanguageConfiguration>& root,
                                                     const SyntaxInjectionProvider& provider, uint32_t maximumDepth,
                                                     unsigned threadLimit, SyntaxParseMemory* memory);
};

} // namespace tarnwick
