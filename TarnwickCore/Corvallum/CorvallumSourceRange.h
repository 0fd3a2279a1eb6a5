/*
 * Identifies a stretch of a page's text by the page's relative path plus a start and a length in
 * UTF-16 code units, compares by value and hashes so it can key unordered containers.
 */
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace tarnwick {

// A stretch of a page's text, counted in UTF-16 code units.
struct CorvallumSourceRange {
    std::u16string pageRelativePath;
    size_t utf16Start = 0;
    size_t utf16Length = 0;

    size_t utf16End() const { return utf16Start + utf16Length; }

    friend bool operator==(const CorvallumSourceRange&, const CorvallumSourceRange&) = default;
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::CorvallumSourceRange> {
    size_t operator()(const tarnwick::CorvallumSourceRange& r) const noexcept {
        // Only the three fields that the defaulted == compares go into the hash, so equal ranges
        // always hash alike; start and length are folded into the path's hash through shifts of
        // the running seed.
        size_t seed = std::hash<std::u16string>()(r.pageRelativePath);
        seed ^= r.utf16Start * 0x9E3779B97F4A7C15ull + (seed << 6);
        seed ^= r.utf16Length + 0x7F4A7C15ull + (seed >> 2);
        return seed;
    }
};
