#pragma once
#include <cstddef>

namespace tarnwick {

// A range of UTF-16 code units.
struct TextRange {
    size_t location = 0;
    size_t length = 0;

    size_t end() const { return location + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

} // namespace tarnwick
