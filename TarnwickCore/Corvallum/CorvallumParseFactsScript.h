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
// The parser's insertions are told from a script's by the moment the page's observer hears of
// them: the engine delivers the insertions the parser made before each script runs, and the
// changes a parser-blocking or async script makes are delivered while it is the document's
// current script. Until the parser ends (the document leaves "loading"), every other change
// is taken for the parser's. Limits:
// - code that runs while the page still parses yet without a current script (a timer, an event
//   handler, a module script) is taken for the parser: elements it adds count as the parser's,
//   and the text and attributes it changes are not marked. The mapper then finds more elements
//   of that name than the source writes, or an element whose text is not the source's, and
//   does not use the place.
// - markup a script writes with `document.write` while the page parses is made by the parser
//   on the script's turn: it counts as made by a script, as its markup is not written as
//   elements in the page's source.
// - elements inside shadow roots and frames get no facts.
struct CorvallumParseFactsScript {
    // The script world both this script and the collector run in.
    static constexpr std::string_view worldName = "tarnwick-corvallum";
    // The script, for injection at document start into the top frame.
    static const std::string& source();
};

} // namespace tarnwick
