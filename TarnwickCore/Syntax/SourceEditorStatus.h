#pragma once
#include <cstddef>

namespace tarnwick {

// The caret's position as the user reads it: 1-based line, and 1 plus the caret's UTF-16
// offset from the start of its line.
struct SourceEditorStatus {
    std::ptrdiff_t line = 1;
    std::ptrdiff_t column = 1;

    friend bool operator==(const SourceEditorStatus&, const SourceEditorStatus&) = default;
};

} // namespace tarnwick
