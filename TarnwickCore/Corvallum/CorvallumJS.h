#pragma once
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Corvallum/CorvallumRect.h"
#include "TarnwickCore/Script/ScriptDecodeError.h"
#include "TarnwickCore/Script/ScriptValue.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The Corvallum collector: a script that walks the rendered page (open shadow roots included)
// and answers a JSON array of records for every element and visible ::before or ::after whose
// box overlaps a fence, with what the source mapper needs to find each one's source again.
struct CorvallumJS {
    using DecodeError = ScriptDecodeError;

    // The collector: one function expression of the fence's x, y, width and height in page CSS
    // pixels, not called. Plain ASCII.
    static const std::string& walkerSource();
    // The collector called for `fence`: each number written with six decimals, "0" for one
    // that is not finite.
    static std::string script(const CorvallumRect& fence);

    // An absent value or one that is not a text: `notAString`; a text: `decode(jsonString)`.
    static std::expected<std::vector<CorvallumDOMRecord>, DecodeError> decode(const ScriptResult& evalResult);
    // The records in array order, or an error when any record lacks a required key or has a
    // value of the wrong type; never part of a list. An escaped lone surrogate half (a text cut
    // inside a pair) reads as U+FFFD.
    static std::expected<std::vector<CorvallumDOMRecord>, DecodeError> decode(std::string_view jsonString);
};

} // namespace tarnwick
