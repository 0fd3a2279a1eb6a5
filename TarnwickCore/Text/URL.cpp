/*
 * A URL is kept as its text, and its parts are found on demand. parse rejects only spaces, control
 * characters and DEL. Each accessor reruns parts(), which splits the text into offsets by the
 * generic scheme, authority, path, query and fragment syntax. fromComponents joins a checked
 * scheme, the host as given and a path percent-encoded from UTF-8. Decoding turns escapes back
 * into UTF-8 bytes and returns what UTF8::decode gives for them.
 */
#include "TarnwickCore/Text/URL.h"

#include "TarnwickCore/Text/UTF8.h"

namespace tarnwick {

namespace {

bool isSchemeStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeChar(char c) { return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Characters a URL path may carry as they stand.
bool isPathAllowed(unsigned char c) {
    // Allowed are unreserved characters, sub-delimiters, ':', '@' and '/'. Every other byte is
    // escaped, including each byte of a multi-byte sequence and '?' and '#', which parts() would
    // otherwise read as the end of the path.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=': case ':': case '@': case '/':
        return true;
    default:
        return false;
    }
}

} // namespace

URL::URL(std::string text) : text_(std::move(text)) {}

// Only single bytes are checked, so any other text is accepted and parts() must handle whatever
// shape it has.
std::optional<URL> URL::parse(std::string_view text) {
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    }
    return URL(std::string(text));
}

std::optional<URL> URL::fromComponents(std::string_view scheme, std::string_view host, std::u16string_view decodedPath) {
    if (scheme.empty() || !isSchemeStart(scheme.front())) return std::nullopt;
    for (char c : scheme) {
        if (!isSchemeChar(c)) return std::nullopt;
    }
    // With an authority the path must be empty or start with "/".
    if (!decodedPath.empty() && decodedPath.front() != u'/') return std::nullopt;
    std::string text(scheme);
    text += "://";
    text += host;
    text += percentEncodedPathComponent(decodedPath);
    return URL(std::move(text));
}

URL::Parts URL::parts() const {
    // The generic syntax: [scheme ":"] ["//" authority] path ["?" query] ["#" fragment].
    Parts p;
    const std::string& s = text_;
    size_t i = 0;
    // A scheme is a letter, then scheme characters, then a colon. Without the colon i stays 0, and
    // the text is read from its start as authority or path. "mailto:x" gives a schemeEnd of 6.
    if (!s.empty() && isSchemeStart(s[0])) {
        size_t j = 1;
        while (j < s.size() && isSchemeChar(s[j])) ++j;
        if (j < s.size() && s[j] == ':') {
            p.schemeEnd = j;
            i = j + 1;
        }
    }
    if (s.compare(i, 2, "//") == 0) {
        size_t start = i + 2;
        size_t end = s.find_first_of("/?#", start);
        if (end == std::string::npos) end = s.size();
        p.authority = std::make_pair(start, end - start);
        i = end;
    }
    size_t pathEnd = s.find_first_of("?#", i);
    if (pathEnd == std::string::npos) pathEnd = s.size();
    p.pathStart = i;
    p.pathLength = pathEnd - i;
    i = pathEnd;
    if (i < s.size() && s[i] == '?') {
        size_t end = s.find('#', i + 1);
        if (end == std::string::npos) end = s.size();
        // Offsets leave out the '?' and '#', so "a?" has a query of length 0, which differs from
        // having no query.
        p.query = std::make_pair(i + 1, end - i - 1);
        i = end;
    }
    if (i < s.size() && s[i] == '#') p.fragment = std::make_pair(i + 1, s.size() - i - 1);
    return p;
}

std::string_view URL::scheme() const {
    return std::string_view(text_).substr(0, parts().schemeEnd);
}

std::optional<std::string_view> URL::host() const {
    auto authority = parts().authority;
    if (!authority) return std::nullopt;
    std::string_view a = std::string_view(text_).substr(authority->first, authority->second);
    // Userinfo is dropped up to the last '@'. A bracketed literal keeps its brackets and loses
    // anything after ']'; otherwise the port is cut at the last ':'. "u@h:80" gives "h".
    if (auto at = a.rfind('@'); at != std::string_view::npos) a.remove_prefix(at + 1);
    if (!a.empty() && a.front() == '[') {
        auto close = a.find(']');
        return close == std::string_view::npos ? a : a.substr(0, close + 1);
    }
    if (auto colon = a.rfind(':'); colon != std::string_view::npos) a = a.substr(0, colon);
    return a;
}

std::string_view URL::percentEncodedPath() const {
    auto p = parts();
    return std::string_view(text_).substr(p.pathStart, p.pathLength);
}

std::optional<std::u16string> URL::decodedPath() const {
    return removingPercentEncoding(u16(percentEncodedPath()));
}

std::optional<std::string_view> URL::query() const {
    auto q = parts().query;
    if (!q) return std::nullopt;
    return std::string_view(text_).substr(q->first, q->second);
}

std::optional<std::string_view> URL::fragment() const {
    auto f = parts().fragment;
    if (!f) return std::nullopt;
    return std::string_view(text_).substr(f->first, f->second);
}

std::optional<std::u16string> URL::removingPercentEncoding(std::u16string_view text) {
    // Text without '%' is returned without a round trip through UTF-8.
    if (text.find(u'%') == std::u16string_view::npos) return std::u16string(text);
    // Escapes stand for UTF-8 bytes, so decode on the UTF-8 form and check it afterwards.
    std::string bytes = UTF8::encode(text);
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%') {
            out += bytes[i];
            continue;
        }
        // An escape needs two more bytes of hex digits; "%4" at the end or "%4G" fails the whole
        // decode, while "%41" gives 'A'.
        if (i + 2 >= bytes.size()) return std::nullopt;
        int hi = hexValue(static_cast<unsigned char>(bytes[i + 1]));
        int lo = hexValue(static_cast<unsigned char>(bytes[i + 2]));
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return UTF8::decode(out);
}

std::string URL::percentEncodedPathComponent(std::u16string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string bytes = UTF8::encode(path);
    std::string out;
    out.reserve(bytes.size());
    // Each byte that is not allowed becomes %XX in upper-case hex: a space gives "%20", and "é"
    // (C3 A9) gives "%C3%A9".
    for (unsigned char c : bytes) {
        if (isPathAllowed(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

} // namespace tarnwick
