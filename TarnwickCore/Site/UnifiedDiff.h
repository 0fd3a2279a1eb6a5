#pragma once
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tarnwick {

// The line differences between two texts, rendered for a person to read: a header, one "@@"
// and every line of both texts marked " ", "-" or "+". Not meant to be applied as a patch.
struct UnifiedDiff {
    static std::u16string make(std::u16string_view oldText, std::u16string_view newText, std::u16string_view filePath,
                               std::u16string_view oldLabel, std::u16string_view newLabel);
    // The same, made where it may be abandoned: nothing once `stop` has been requested.
    static std::optional<std::u16string> make(std::u16string_view oldText, std::u16string_view newText,
                                              std::u16string_view filePath, std::u16string_view oldLabel,
                                              std::u16string_view newLabel, std::stop_token stop);
};

} // namespace tarnwick
