#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

namespace tarnwick {

// Whether an edit is large enough to ask the user first: it changes more than half the lines
// of a file of at least 21 lines. Pure; no state.
struct EditSafety {
    // `replacementLocation`/`replacementLength` are a UTF-16 range of `originalText`; they are
    // clamped to the text. No replacement text counts as the empty text.
    static bool largeEditNeedsConfirmation(std::u16string_view originalText, std::ptrdiff_t replacementLocation,
                                           std::ptrdiff_t replacementLength,
                                           std::optional<std::u16string_view> replacementText);
};

} // namespace tarnwick
