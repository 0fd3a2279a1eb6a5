#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace tarnwick {

// The stable names of an enumeration's cases, read both ways. Each enumeration that is written
// out by name (to settings, to a page's script, to a hash) has one such table next to it, in the
// order of its cases, and its `rawValue` and look-up functions read only the table.
template <typename Enum, typename Char, size_t N>
struct EnumNames {
    using Name = std::basic_string_view<Char>;

    std::array<std::pair<Enum, Name>, N> entries;

    // The case's name; empty for a value that is no case of the table.
    constexpr Name name(Enum value) const {
        for (const auto& [each, text] : entries)
            if (each == value) return text;
        return {};
    }
    // The case whose name equals `text` exactly, letter case included.
    constexpr std::optional<Enum> value(Name text) const {
        for (const auto& [each, name] : entries)
            if (name == text) return each;
        return std::nullopt;
    }
    // Every case, in the table's order.
    constexpr std::array<Enum, N> cases() const {
        std::array<Enum, N> all{};
        for (size_t i = 0; i < N; ++i) all[i] = entries[i].first;
        return all;
    }
};

// enumNames<Kind, char16_t>({{Kind::a, u"a"}, {Kind::b, u"b"}})
template <typename Enum, typename Char, size_t N>
constexpr EnumNames<Enum, Char, N> enumNames(const std::pair<Enum, std::basic_string_view<Char>> (&entries)[N]) {
    EnumNames<Enum, Char, N> table{};
    for (size_t i = 0; i < N; ++i) table.entries[i] = entries[i];
    return table;
}

} // namespace tarnwick
