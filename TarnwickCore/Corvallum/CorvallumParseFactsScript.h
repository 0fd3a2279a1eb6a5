#pragma once
#include <string>
#include <string_view>

namespace tarnwick {

// The preview's own script, run before any script of the page in a script world of its own (the
// page can neither see nor change it). For the page's life it keeps what the collector cannot
// see in an element: whether the HTML parser made it, and at which place among the parser's
// elements of its name; whether a script of the page has since moved it, changed its own text,
// changed what it holds, or changed its attributes. The collector, run in the same world, sends
// these with each record.
//
// While the page parses, a script's insertions and removals are heard through the engine's
// mutation events, which the parser's own insertions never raise: an insertion only marks what
// came in, and the parser's elements are counted in the page's order before a script removes
// one, when a fence asks, and once more when parsing ends, so following a page costs one pass at
// its end plus a little for each change its scripts make. Each event still costs the page
// microseconds: after a thousand of them in a row, the script is followed through an observer's
// records (which cost it far less) until it ends, its removals taken as moves of the elements
// counted before it began. Where the engine has no mutation events, each insertion is followed
// instead and told apart by whether a script is the document's current script when it is
// delivered. After parsing, every change is a script's. Limits:
// - markup a script writes with `document.write` while the page parses is made by the parser:
//   with mutation events it counts among the parser's elements (the mapper then finds more
//   elements of that name than the source writes and does not use their places), unless the
//   script had already changed the page a thousand times; without them, as a script's.
// - without mutation events, code that runs while the page parses yet without a current script
//   (a timer, an event handler) is taken for the parser: elements it adds count as the
//   parser's. With or without them, the text and attributes it changes then are not marked.
// - where the places of a name do not follow the page's order as the parser left it (the
//   parser put one before an element counted earlier, or a script moved what holds them while
//   the page parsed), elements of that name get no place.
// - elements inside shadow roots and frames get no facts.
struct CorvallumParseFactsScript {
    // The script world both this script and the collector run in.
    static constexpr std::string_view worldName = "tarnwick-corvallum";
    // The script, for injection at document start into the top frame.
    static const std::string& source();
};

} // namespace tarnwick
