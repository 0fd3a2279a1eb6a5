#pragma once
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Script/ScriptDecodeError.h"

#include <cstddef>
#include <expected>
#include <future>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Reads the collector's answer while it still arrives: each span of whole records is decoded on
// a thread of its own as soon as its text is in, so little is left to decode once the last
// piece comes. The records, or the error, are exactly what `CorvallumJS::decode` gives for the
// whole text.
class CorvallumAnswerReader {
public:
    using Outcome = std::expected<std::vector<CorvallumDOMRecord>, ScriptDecodeError>;

    // `spanLength`: the text gathered before a span is handed to its thread.
    explicit CorvallumAnswerReader(size_t spanLength = 1 << 20) : spanLength_(spanLength) {}

    // The next piece of the answer's text, in order. Cheap: the decoding runs elsewhere.
    void add(std::string_view piece);
    // The records of `wholeText`, the pieces added so far end to end (nothing added: the whole
    // text is read here). Waits for the spans under way; call it off the main loop. Once only.
    Outcome finish(std::string_view wholeText);

private:
    size_t spanLength_;
    // The text after the last span handed over; the first span also holds the opening bracket.
    std::string pending_;
    bool spanned_ = false;
    // Searched up to here for the text between two records.
    size_t searched_ = 0;
    std::vector<std::future<Outcome>> spans_;
};

} // namespace tarnwick
