/*
 * Turns a fetched page body into editable UTF-16 text, or names why it cannot be. decode accepts
 * any body that is valid UTF-8. Only when that fails does it read the Content-Type header and the
 * page's own <meta> tags, and then only to choose which error to report. The helpers in the
 * anonymous namespace do the ASCII, case-insensitive byte scanning both paths share, and
 * charsetValue reads both the header and the meta tag text.
 */
#include "TarnwickCore/LiveFetch/LiveSitePageText.h"

#include "TarnwickCore/Text/UTF8.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Only this many leading bytes of the body are searched for a <meta> charset.
constexpr size_t prescanBytes = 1024;
// Caps both a media type and a character set name at 80 characters, so a long header or tag cannot
// make a long message.
constexpr size_t maxNameLength = 80;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Letters, digits and the few marks media types and character set names use; anything else
// ends the name, so what reaches the message is plain printable text.
bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&*+-.^_`|~/:").find(c) != std::string_view::npos;
}

// Returns the first index at or after `from` where `text` matches `lowerNeedle`, ignoring ASCII
// case. The needle must already be lower-case because only the text side is folded. An empty
// needle, or a text shorter than the needle, gives npos.
size_t findInsensitive(std::string_view text, std::string_view lowerNeedle, size_t from) {
    if (lowerNeedle.empty() || text.size() < lowerNeedle.size()) return std::string_view::npos;
    for (size_t i = from; i + lowerNeedle.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < lowerNeedle.size() && lower(text[i + j]) == lowerNeedle[j]) ++j;
        if (j == lowerNeedle.size()) return i;
    }
    return std::string_view::npos;
}

size_t skipSpaces(std::string_view text, size_t at) {
    while (at < text.size() && isSpace(text[at])) ++at;
    return at;
}

// The name after "charset" at `at` ("charset = 'x'", "charset=x"), or empty.
std::string charsetValue(std::string_view text, size_t at) {
    // 7 is the length of "charset", so this skips past the word itself.
    at = skipSpaces(text, at + 7);
    if (at >= text.size() || text[at] != '=') return {};
    at = skipSpaces(text, at + 1);
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) ++at;
    std::string name;
    // The name stops at the first quote, space, ';', '/' or other non-name byte; '/' is excluded
    // here though media types use it. Example: "charset='utf-8'" yields "utf-8".
    while (at < text.size() && isNameCharacter(text[at]) && text[at] != '/' && name.size() < maxNameLength)
        name += text[at++];
    return name;
}

} // namespace

std::string LiveSitePageText::declaredCharset(std::string_view body) {
    const auto head = body.substr(0, std::min(body.size(), prescanBytes));
    for (size_t meta = findInsensitive(head, "<meta", 0); meta != std::string_view::npos;
         meta = findInsensitive(head, "<meta", meta + 5)) {
        // With no '>' after the tag, find gives npos and substr keeps the rest of the head.
        const auto tag = head.substr(meta, head.find('>', meta) - meta);
        // Every occurrence is tried until one has a usable value, so a "charset" with no "=" after
        // it is passed over.
        for (size_t at = findInsensitive(tag, "charset", 0); at != std::string_view::npos;
             at = findInsensitive(tag, "charset", at + 7)) {
            if (auto name = charsetValue(tag, at); !name.empty()) return name;
        }
    }
    return {};
}

std::expected<std::u16string, LiveSiteFetchError> LiveSitePageText::decode(
    std::string_view body, std::optional<std::string_view> contentType) {
    if (body.empty()) return std::unexpected(LiveSiteFetchError::emptyHTML());
    // Valid UTF-8 is accepted whatever the header claims; the header is read only to explain a
    // failure.
    if (auto text = UTF8::decode(body)) return std::move(*text);

    // Why it cannot be edited: the type the server names comes first, then its character set,
    // then the one the page declares.
    std::string mediaType;
    std::string serverCharset;
    if (contentType) {
        // The media type is the part before any ';', lower-cased: "Text/HTML; charset=Shift_JIS"
        // gives "text/html".
        const auto type = contentType->substr(0, contentType->find(';'));
        size_t at = skipSpaces(type, 0);
        while (at < type.size() && isNameCharacter(type[at]) && mediaType.size() < maxNameLength)
            mediaType += lower(type[at++]);
        // The whole header is searched, parameters included, and the first "charset" with a
        // non-empty value wins; for the header above the server charset is "Shift_JIS".
        for (size_t found = findInsensitive(*contentType, "charset", 0); found != std::string_view::npos;
             found = findInsensitive(*contentType, "charset", found + 7)) {
            if (serverCharset = charsetValue(*contentType, found); !serverCharset.empty()) break;
        }
    }
    // A missing or unreadable media type counts as text, so the charset checks still run.
    const bool textual = mediaType.empty() || mediaType.starts_with("text/") || mediaType.ends_with("+xml") ||
                         mediaType.ends_with("/xml");
    if (!textual) return std::unexpected(LiveSiteFetchError::notHTML(mediaType));
    // The server's charset outranks the page's <meta> declaration.
    if (!serverCharset.empty())
        return std::unexpected(LiveSiteFetchError::notUTF8(serverCharset, LiveSiteFetchError::CharsetSource::server));
    if (auto declared = declaredCharset(body); !declared.empty())
        return std::unexpected(LiveSiteFetchError::notUTF8(declared, LiveSiteFetchError::CharsetSource::page));
    // Neither the server nor the page named a character set.
    return std::unexpected(LiveSiteFetchError::notUTF8());
}

} // namespace tarnwick
