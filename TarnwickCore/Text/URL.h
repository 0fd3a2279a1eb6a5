#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// A URL that is not a file: preview-scheme addresses, dev-server addresses, fetched pages.
// Kept as its text, split into the generic components of RFC 3986 on demand. Two URLs are
// equal when their texts are equal, as the platform's URL equality treats them.
class URL {
public:
    // Accepts absolute URLs and relative references; refuses text with spaces or control
    // characters, which a URL must carry percent-encoded.
    static std::optional<URL> parse(std::string_view text);
    // scheme://host/path, the path percent-encoded where a URL path may not hold a character
    // as it stands ("%" included, so the path is taken literally).
    static std::optional<URL> fromComponents(std::string_view scheme, std::string_view host,
                                             std::u16string_view decodedPath);

    const std::string& absoluteString() const { return text_; }
    // Empty when the URL has none.
    std::string_view scheme() const;
    std::optional<std::string_view> host() const;
    // The path as written (percent-encoded), possibly empty.
    std::string_view percentEncodedPath() const;
    // The path with escapes decoded; nullopt when an escape is invalid or the bytes are not UTF-8.
    std::optional<std::u16string> decodedPath() const;
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;

    // Percent-escape decoding of UTF-8 text; nullopt for an invalid escape or invalid UTF-8.
    static std::optional<std::u16string> removingPercentEncoding(std::u16string_view text);
    // Escapes every byte of the UTF-8 form outside the URL path's allowed characters.
    static std::string percentEncodedPathComponent(std::u16string_view path);

    friend bool operator==(const URL&, const URL&) = default;

private:
    explicit URL(std::string text);
    struct Parts {
        size_t schemeEnd = 0;               // length of the scheme, 0 when none
        std::optional<std::pair<size_t, size_t>> authority; // start, length
        size_t pathStart = 0, pathLength = 0;
        std::optional<std::pair<size_t, size_t>> query, fragment;
    };
    Parts parts() const;
    std::string text_;
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::URL> {
    size_t operator()(const tarnwick::URL& url) const noexcept {
        return std::hash<std::string>()(url.absoluteString());
    }
};
