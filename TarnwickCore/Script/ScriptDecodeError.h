#pragma once
#include <string>

namespace tarnwick {

// Why a script's answer did not decode: not a text at all, or a text that is not the expected
// JSON (the detail says why: "not utf8", or what was wrong and where).
struct ScriptDecodeError {
    enum class Kind { invalidJSON, notAString };

    Kind kind = Kind::notAString;
    std::string detail; // for `invalidJSON`

    static ScriptDecodeError invalidJSON(std::string detail) { return {Kind::invalidJSON, std::move(detail)}; }
    static ScriptDecodeError notAString() { return {Kind::notAString, {}}; }

    // The case and its payload: "invalidJSON(...)" or "notAString".
    std::string description() const {
        return kind == Kind::notAString ? "notAString" : "invalidJSON(" + detail + ")";
    }

    friend bool operator==(const ScriptDecodeError&, const ScriptDecodeError&) = default;
};

} // namespace tarnwick
