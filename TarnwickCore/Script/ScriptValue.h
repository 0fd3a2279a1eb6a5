#pragma once
#include <optional>
#include <string>

namespace tarnwick {

// What evaluating a script in the preview gave back, as plain data: its kind and, for a text,
// the text itself as UTF-8. Undefined and null arrive as an absent value.
struct ScriptValue {
    enum class Kind { text, number, boolean, other };

    Kind kind = Kind::other;
    std::string text;  // the value when `kind` is `text`
    double number = 0; // the value when `kind` is `number` (1 or 0 for a boolean)

    static ScriptValue fromText(std::string value) { return {Kind::text, std::move(value), 0}; }
    static ScriptValue fromNumber(double value) { return {Kind::number, {}, value}; }

    friend bool operator==(const ScriptValue&, const ScriptValue&) = default;
};

// The raw result of one evaluation: absent for undefined or null.
using ScriptResult = std::optional<ScriptValue>;

} // namespace tarnwick
