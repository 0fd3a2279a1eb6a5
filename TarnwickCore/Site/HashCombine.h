/*
 * Folds a value's standard hash into a running seed, mixing in shifted seed copies so order
 * matters.
 */
#pragma once
#include <cstddef>
#include <functional>

namespace tarnwick {

inline void hashCombine(size_t& seed, size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

template <typename T>
void hashCombineValue(size_t& seed, const T& value) {
    hashCombine(seed, std::hash<T>()(value));
}

} // namespace tarnwick
