#pragma once
#include "TarnwickCore/Text/SharedText.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tarnwick {

// The line differences between two texts, rendered for a person to read: a header, one "@@"
// and every line of both texts marked " ", "-" or "+". Not meant to be applied as a patch.
struct UnifiedDiff {
    // A diff to be made elsewhere (off the main thread): it holds its texts, shared, not copied.
    using Work = std::function<std::optional<std::u16string>(std::stop_token)>;

    static std::u16string make(std::u16string_view oldText, std::u16string_view newText, std::u16string_view filePath,
                               std::u16string_view oldLabel, std::u16string_view newLabel);
    // The same, made where it may be abandoned: nothing once `stop` has been requested.
    static std::optional<std::u16string> make(std::u16string_view oldText, std::u16string_view newText,
                                              std::u16string_view filePath, std::u16string_view oldLabel,
                                              std::u16string_view newLabel, std::stop_token stop);
    static Work work(SharedText oldText, SharedText newText, std::u16string filePath, std::u16string oldLabel,
                     std::u16string newLabel);
};

} // namespace tarnwick
