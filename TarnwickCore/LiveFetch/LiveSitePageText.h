#pragma once
#include "TarnwickCore/LiveFetch/LiveSiteFetchError.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The fetched page's body as the text the editor edits, or why it cannot be: an empty body, a
// body in a type that is not text, or text that is not UTF-8 (named by the character set the
// server or the page declares).
struct LiveSitePageText {
    // `contentType` is the response's Content-Type header as sent, absent when it had none.
    static std::expected<std::u16string, LiveSiteFetchError> decode(std::string_view body,
                                                                   std::optional<std::string_view> contentType);
    // The character set a <meta> tag declares within the page's first 1024 bytes, where a
    // browser looks for it; empty when none does.
    static std::string declaredCharset(std::string_view body);
};

} // namespace tarnwick
