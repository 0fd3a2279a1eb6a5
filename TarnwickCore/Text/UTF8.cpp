#include "TarnwickCore/Text/UTF8.h"

#include <unicode/ustring.h>

namespace tarnwick {

std::optional<std::u16string> UTF8::decode(std::string_view bytes) {
    if (bytes.empty()) return std::u16string();
    std::u16string out;
    out.resize(bytes.size());  // UTF-16 never needs more units than UTF-8 bytes.
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Substitution character -1 makes ICU report malformed input as an error.
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, bytes.data(),
                         static_cast<int32_t>(bytes.size()), -1, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string UTF8::encode(std::u16string_view text) {
    if (text.empty()) return {};
    std::string out;
    out.resize(text.size() * 3);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<size_t>(length));
    return out;
}

std::u16string u16(std::string_view utf8) {
    if (utf8.empty()) return {};
    std::u16string out;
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

} // namespace tarnwick
