#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// 128 random bits (version 4), written in the standard upper-case form
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"). Used for one-shot tokens and identities.
class UUID {
public:
    // A fresh random value; safe to call from any thread.
    UUID();
    static UUID random() { return UUID(); }
    // Either case; nothing for any other shape.
    static std::optional<UUID> parse(std::string_view text);
    static std::optional<UUID> fromString(std::string_view text) { return parse(text); }

    std::string uuidString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    explicit UUID(std::array<std::uint8_t, 16> bytes) : bytes_(bytes) {}
    std::array<std::uint8_t, 16> bytes_;
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::UUID> {
    size_t operator()(const tarnwick::UUID& uuid) const noexcept {
        size_t h = 0;
        for (auto b : uuid.bytes()) h = h * 131 + b;
        return h;
    }
};
