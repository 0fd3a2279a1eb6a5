#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// Tells the collector, per element the page's parser made, the start tag it was made from. The
// browser's own parser (DOMParser, in the preview's script world) reads a copy of the page's text
// whose start tags carry marks (CorvallumSourceMarks); it builds the tree the page's parser built
// from the same text, so the k-th element of a name in its tree order is the page parser's k-th
// element of that name (CorvallumParseFactsScript numbers those in the page's order), and its
// mark names the start tag. Each fence names the text it is mapped against; the copy is handed
// over only when the preview's world does not hold that text's tree yet.
//
// A name gets no places where the page holds another number of the parser's elements than the
// copy's tree (markup written while the page loaded, a page parsed from other text), nor while
// the page still parses. An element whose mark is missing (made without a start tag) or carried
// by two elements (a formatting element the parser recreated copies its original's attributes)
// gets none either.
struct CorvallumSourceTreeScript {
    // The start of an expression that runs just before the collector's call, in the same world,
    // and then has its value ("void (…)() || " and the call): the text with `key` is the one the fence is mapped against;
    // `markedCopy` is its marked copy, or nothing when the world was given it already.
    static std::string prelude(uint64_t key, const std::optional<std::u16string_view>& markedCopy);
};

} // namespace tarnwick
