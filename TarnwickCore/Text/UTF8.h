#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class SharedText;

// Conversions between UTF-8 bytes and the UTF-16 text every model works in.
struct UTF8 {
    // Strict decoding: any malformed sequence (including encoded surrogates and overlongs)
    // fails instead of turning into U+FFFD.
    static std::optional<std::u16string> decode(std::string_view bytes);
    // The same into `out`, reusing its storage; false (and `out` unspecified) when malformed.
    static bool decode(std::string_view bytes, std::u16string& out);
    // Lone surrogates, which UTF-8 cannot carry, become U+FFFD.
    static std::string encode(std::u16string_view text);
    // The same for a shared text, read chunk by chunk: the bytes are allocated once at their
    // size and written once, with no contiguous UTF-16 copy of the text on the way.
    static std::string encode(const SharedText& text);
    // The length of the longest start of `bytes` that does not end inside a sequence, for
    // bytes cut at an arbitrary place.
    static size_t completePrefixLength(std::string_view bytes);
};

// Convenience for literals and trusted text: malformed bytes become U+FFFD.
std::u16string u16(std::string_view utf8);
// Shorthand for UTF8::encode.
std::string u8(std::u16string_view text);

} // namespace tarnwick
