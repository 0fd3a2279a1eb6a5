#pragma once
#include "TarnwickCore/Inspection/PageInspectionModels.h"
#include "TarnwickCore/Script/ScriptDecodeError.h"
#include "TarnwickCore/Script/ScriptValue.h"

#include <expected>
#include <string>
#include <string_view>

namespace tarnwick {

// The page-inspection script and the decoding of its answer. The script reads the rendered
// document (title, language, headings, links, images, style sheets), changes nothing, and
// answers one JSON text; decoding yields the whole snapshot or an error, never part of one.
struct PageInspectionJS {
    using DecodeError = ScriptDecodeError;

    // One function expression called at once; its value is the JSON answer.
    static const std::string& script();

    // An absent value or one that is not a text: `notAString`; a text: `decode(jsonString)`.
    static std::expected<PageInspectionSnapshot, DecodeError> decode(const ScriptResult& evalResult);
    // Keys the snapshot does not know are ignored; optional keys may be missing or null.
    // An escaped lone surrogate half (a text cut inside a pair) reads as U+FFFD.
    static std::expected<PageInspectionSnapshot, DecodeError> decode(std::string_view jsonString);
};

} // namespace tarnwick
