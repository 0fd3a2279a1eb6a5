#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// A copy of a page's text for the browser's own HTML parser to read beside the page: each start
// tag the tag indexer finds where the parser reads markup carries, right after its name, the
// attribute `markName` with its name, its place among the start tags of that name in text order
// and their count ("a 3 12"). The parser builds the same tree from it as from the page (foster
// parenting, reopened formatting elements, implied elements), so each element it made says which
// start tag it was made from; one it made without a start tag of its own carries no mark, and a
// formatting element it recreated copies the mark of the one it recreates.
//
// The page is parsed with scripting on and the copy, by a parser without a browsing context, with
// scripting off: the content of each <noscript> (text to the page) is left out of the copy, so
// that both see an empty element.
struct CorvallumSourceMarks {
    static constexpr std::u16string_view markName = u"data-tarnwick-source-tag";

    static std::u16string markedCopy(std::u16string_view html);
    // Tells texts apart for the preview, which keeps the tree of the copy it was last given.
    static uint64_t key(std::u16string_view html);
};

} // namespace tarnwick
