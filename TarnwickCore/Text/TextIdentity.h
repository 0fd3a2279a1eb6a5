#pragma once
#include <cstring>
#include <string_view>

namespace tarnwick {

// Code-unit equality of two texts at memcmp speed. std::u16string's own comparison walks the
// text one code unit at a time, which costs about half a millisecond on a 1 MB page: too slow
// for work done on every keystroke.
inline bool identicalText(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

} // namespace tarnwick
