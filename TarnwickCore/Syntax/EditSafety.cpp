#include "TarnwickCore/Syntax/EditSafety.h"

#include "TarnwickCore/Text/TextUtilities.h"

#include <algorithm>

namespace tarnwick {

namespace {

// 0 for the empty text, else 1 plus the line feeds; a lone carriage return ends no line.
size_t lineCount(std::u16string_view text) {
    if (text.empty()) return 0;
    return 1 + static_cast<size_t>(std::count(text.begin(), text.end(), u'\n'));
}

} // namespace

bool EditSafety::largeEditNeedsConfirmation(std::u16string_view originalText, std::ptrdiff_t replacementLocation,
                                            std::ptrdiff_t replacementLength,
                                            std::optional<std::u16string_view> replacementText) {
    const auto length = static_cast<std::ptrdiff_t>(originalText.size());
    if (length == 0) return false;
    const std::ptrdiff_t location = std::clamp<std::ptrdiff_t>(replacementLocation, 0, length);
    const std::ptrdiff_t clampedLength = std::min(replacementLength, length - location);
    if (clampedLength < 1) return false;
    const size_t totalLines = lineCount(originalText);
    if (totalLines < 21) return false;
    const auto replaced = originalText.substr(static_cast<size_t>(location), static_cast<size_t>(clampedLength));
    // Compared as the user reads them: a canonically equal paste over itself changes nothing.
    if (TextUtilities::canonicallyEquivalent(replaced, replacementText.value_or(std::u16string_view()))) {
        return false;
    }
    return static_cast<double>(lineCount(replaced)) / static_cast<double>(totalLines) > 0.5;
}

} // namespace tarnwick
