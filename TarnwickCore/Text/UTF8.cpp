/*
 * Converts between UTF-8 bytes and UTF-16 text in three ways. A strict hand-written decoder
 * rejects every malformed sequence and copies ASCII runs in bulk. ICU-based conversions replace
 * bad input with U+FFFD. A two-pass encoder walks a SharedText chunk by chunk, sizing the output
 * exactly before writing it. completePrefixLength tells a caller where a byte stream cut at an
 * arbitrary point last ends on a whole sequence.
 */
#include "TarnwickCore/Text/UTF8.h"

#include "TarnwickCore/Text/SharedText.h"

#include <unicode/ustring.h>

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tarnwick {

// Strict decoding by hand (the well-formed sequences of the Unicode standard's table 3-7):
// pages are mostly ASCII, and runs of it are copied eight bytes at a time.
std::optional<std::u16string> UTF8::decode(std::string_view bytes) {
    std::u16string out;
    if (!decode(bytes, out)) return std::nullopt;
    return out;
}

bool UTF8::decode(std::string_view bytes, std::u16string& out) {
    bool malformed = false;
    // The buffer gets one unit per input byte, which is always enough: a 1-, 2- or 3-byte sequence
    // yields one unit and a 4-byte one yields two. The lambda returns the number of units used, so
    // a failure returns 0 and leaves `out` empty.
    out.resize_and_overwrite(bytes.size(), [&](char16_t* buffer, size_t) -> size_t {
        auto fail = [&] {
            malformed = true;
            return size_t(0);
        };
        const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
        const size_t n = bytes.size();
        size_t i = 0, o = 0;
        // The `at < n` test makes a sequence cut off by the end of the input fail rather than read
        // past it; `low` and `high` narrow the allowed range only for the second byte of some
        // leads.
        auto continuation = [&](size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
            return at < n && s[at] >= low && s[at] <= high;
        };
        while (i < n) {
#ifdef __SSE2__
            // Because `o` never exceeds `i`, a 16-unit store at `buffer + o` stays inside the
            // n-unit buffer whenever `i + 16 <= n`.
            while (i + 16 <= n) {
                __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                const __m128i zero = _mm_setzero_si128();
                if (int mask = _mm_movemask_epi8(chunk)) {
                    // Widen the ASCII bytes before the first byte with its high bit set.
                    const int ascii = __builtin_ctz(static_cast<unsigned>(mask));
                    // All 16 widened units are stored, but only `ascii` of them are kept; the
                    // units past them are overwritten by the byte-by-byte path. For a mask of
                    // 0b100, `ascii` is 2 and both indices advance by 2.
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + o), _mm_unpacklo_epi8(chunk, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + o + 8), _mm_unpackhi_epi8(chunk, zero));
                    i += static_cast<size_t>(ascii), o += static_cast<size_t>(ascii);
                    break;
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + o), _mm_unpacklo_epi8(chunk, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + o + 8), _mm_unpackhi_epi8(chunk, zero));
                i += 16, o += 16;
            }
#endif
            while (i + 8 <= n) {
                uint64_t chunk;
                std::memcpy(&chunk, s + i, 8);
                // Any byte with its high bit set stops the 8-byte copy and hands that word to the
                // per-byte decoding below.
                if (chunk & 0x8080808080808080ull) break;
                for (int k = 0; k < 8; ++k) buffer[o + k] = s[i + k];
                i += 8, o += 8;
            }
            if (i >= n) break;
            const unsigned char b = s[i];
            if (b < 0x80) {
                buffer[o++] = b;
                ++i;
            } else if (b >= 0xC2 && b <= 0xDF) {
                if (!continuation(i + 1)) return fail();
                buffer[o++] = static_cast<char16_t>(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
                i += 2;
            } else if (b >= 0xE0 && b <= 0xEF) {
                // After E0 the second byte must be at least A0, which rules out overlong forms
                // below U+0800; after ED it must be at most 9F, which rules out encoded surrogates
                // D800–DFFF.
                const unsigned char low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
                if (!continuation(i + 1, low, high) || !continuation(i + 2)) return fail();
                buffer[o++] = static_cast<char16_t>(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
                i += 3;
            } else if (b >= 0xF0 && b <= 0xF4) {
                // After F0 the second byte must be at least 90, which rules out overlongs below
                // U+10000; after F4 it must be at most 8F, which keeps the value at or below
                // U+10FFFF.
                const unsigned char low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
                if (!continuation(i + 1, low, high) || !continuation(i + 2) || !continuation(i + 3)) {
                    return fail();
                }
                char32_t c = ((b & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
                // Split into a surrogate pair. For U+1F600: c becomes 0xF600, giving 0xD800 + 0x3D
                // = D83D and 0xDC00 + 0x200 = DE00.
                c -= 0x10000;
                buffer[o++] = static_cast<char16_t>(0xD800 + (c >> 10));
                buffer[o++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
                i += 4;
            } else {
                // Reached for continuation bytes 80–BF, the overlong leads C0 and C1, and F5–FF.
                return fail();
            }
        }
        return o;
    });
    return !malformed;
}

std::string UTF8::encode(std::u16string_view text) {
    if (text.empty()) return {};
    std::string out;
    // Three bytes per UTF-16 unit is the most ICU can need: a BMP unit takes up to three bytes,
    // and a pair takes four bytes for two units. An ICU failure yields an empty string.
    out.resize(text.size() * 3);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<size_t>(length));
    return out;
}

namespace {

// Walks the units of `text` in order, across chunk boundaries, calling `put(codePoint)` for each
// character: a surrogate pair whose halves lie in two chunks is one character, and a lone
// surrogate is U+FFFD, as ICU's conversion of the whole string gives.
template <typename Put>
void forEachCodePoint(const SharedText& text, Put&& put) {
    // A pending lead that the next unit does not complete is emitted as U+FFFD before that unit is
    // handled on its own.
    char16_t lead = 0;  // a lead surrogate whose trail may start the next chunk
    text.forEachChunk([&](std::u16string_view chunk) {
        for (char16_t unit : chunk) {
            if (lead) {
                if ((unit & 0xFC00) == 0xDC00) {
                    put(0x10000 + ((char32_t(lead) - 0xD800) << 10) + (char32_t(unit) - 0xDC00));
                    lead = 0;
                    continue;
                }
                put(0xFFFD);
                lead = 0;
            }
            if ((unit & 0xFC00) == 0xD800) lead = unit;
            else if ((unit & 0xFC00) == 0xDC00) put(0xFFFD);
            else put(char32_t(unit));
        }
    });
    // A lead surrogate as the very last unit has no trail and becomes U+FFFD.
    if (lead) put(0xFFFD);
}

size_t encodedLength(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

} // namespace

std::string UTF8::encode(const SharedText& text) {
    size_t length = 0;
    // The first pass only counts bytes. The second pass writes exactly `length` bytes because it
    // walks the same code points through the same function.
    forEachCodePoint(text, [&](char32_t c) { length += encodedLength(c); });
    std::string out;
    out.resize_and_overwrite(length, [&](char* data, size_t) {
        auto* at = reinterpret_cast<unsigned char*>(data);
        forEachCodePoint(text, [&](char32_t c) {
            if (c < 0x80) {
                *at++ = static_cast<unsigned char>(c);
            } else if (c < 0x800) {
                *at++ = static_cast<unsigned char>(0xC0 | (c >> 6));
                *at++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                *at++ = static_cast<unsigned char>(0xE0 | (c >> 12));
                *at++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                *at++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            } else {
                *at++ = static_cast<unsigned char>(0xF0 | (c >> 18));
                *at++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
                *at++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                *at++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            }
        });
        return length;
    });
    return out;
}

std::u16string u16(std::string_view utf8) {
    if (utf8.empty()) return {};
    std::u16string out;
    // Each input byte yields at most one unit, even when a bad byte is replaced by U+FFFD, so
    // utf8.size() units suffice; on an ICU failure the result is empty.
    out.resize(utf8.size());
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string u8(std::u16string_view text) { return UTF8::encode(text); }

// Scans at most the last three bytes back to a lead byte. If that lead's sequence needs more bytes
// than remain, the cut goes before the lead. For "ab" followed by E2 82, back=2 finds E2 (length 3
// > 2), so 2 is returned. When the last three bytes are all continuations, a 4-byte sequence is
// complete and the whole size is returned.
size_t UTF8::completePrefixLength(std::string_view bytes) {
    size_t size = bytes.size();
    for (size_t back = 1; back <= 3 && back <= size; ++back) {
        auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

} // namespace tarnwick
