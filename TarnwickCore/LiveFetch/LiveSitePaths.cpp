/*
 * Turns hosts and URL paths into local names inside a fetch snapshot, stamps times in UTC, and
 * compares URL origins. slug and sanitizedPath both walk text by grapheme cluster through ICU,
 * keeping letters and numbers and replacing other characters with "-". localRelativePath builds on
 * sanitizedPath. uniqueSnapshotRoot combines slug with folderTime and probes the file system for a
 * free name. Both time formats go through utcTime, so they agree on the same moment.
 */
#include "TarnwickCore/LiveFetch/LiveSitePaths.h"

#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <ctime>
#include <fmt/format.h>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Letters and numbers in the Unicode sense: alphabetic characters and characters with a
// numeric value. A character is a grapheme cluster, judged by its first code point.
bool isLetterOrNumber(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getNumericValue(c) != U_NO_NUMERIC_VALUE;
}

// Calls `visit(character, firstCodePoint)` for each grapheme cluster of the text.
template <typename Visit>
void forEachCharacter(std::u16string_view text, Visit&& visit) {
    if (text.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.data()),
                                   static_cast<int32_t>(text.size()), &status);
    // If ICU cannot open a character break iterator, the text is still walked, one code point per
    // character.
    if (U_FAILURE(status)) {
        // Without a break iterator, code points stand for characters.
        for (size_t i = 0; i < text.size();) {
            UChar32 c;
            size_t start = i;
            // U16_NEXT advances `i` past one code point, joining a valid surrogate pair, so each
            // piece is one or two units.
            U16_NEXT(text.data(), i, text.size(), c);
            visit(text.substr(start, i - start), c);
        }
        return;
    }
    int32_t start = ubrk_first(it);
    // Each boundary pair [start, end) is one grapheme cluster; the loop ends when ubrk_next
    // reports UBRK_DONE after the last one.
    for (int32_t end = ubrk_next(it); end != UBRK_DONE; start = end, end = ubrk_next(it)) {
        UChar32 c;
        // The cluster is judged by the code point at its start but appended whole, so a letter
        // followed by combining marks keeps them all.
        U16_GET(text.data(), 0, start, static_cast<int32_t>(text.size()), c);
        visit(text.substr(start, end - start), c);
    }
    ubrk_close(it);
}

// The calendar fields of a moment in UTC, whatever the machine's time zone.
std::tm utcTime(std::chrono::system_clock::time_point time) {
    // Fractions of a second are dropped before conversion, so a moment at 12:00:00.9 stamps as
    // 12:00:00.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    return tm;
}

} // namespace

std::optional<std::int64_t> LiveSiteOrigin::defaultPort(std::u16string_view scheme) {
    // Scheme matching ignores case, so "HTTPS" maps to 443; any other scheme has no default.
    auto lower = TextUtilities::lowercased(scheme);
    if (lower == u"http") return 80;
    if (lower == u"https") return 443;
    return std::nullopt;
}

bool LiveSiteOrigin::isSameOrigin(const LiveSiteOrigin& other) const {
    if (TextUtilities::lowercased(scheme) != TextUtilities::lowercased(other.scheme)) return false;
    // An absent host compares equal only to another absent host.
    auto lowerHost = [](const std::optional<std::u16string>& host) {
        return host ? std::optional(TextUtilities::lowercased(*host)) : std::nullopt;
    };
    if (lowerHost(host) != lowerHost(other.host)) return false;
    auto effectivePort = [](const LiveSiteOrigin& origin) { return origin.port ? origin.port : defaultPort(origin.scheme); };
    return effectivePort(*this) == effectivePort(other);
}

std::u16string LiveSitePaths::slug(std::u16string_view text) {
    std::u16string replaced;
    // Lower-casing happens before the walk, so letter case never decides whether a character is
    // kept.
    forEachCharacter(TextUtilities::lowercased(text), [&](std::u16string_view character, UChar32 first) {
        if (isLetterOrNumber(first))
            replaced.append(character);
        else
            replaced.push_back(u'-');
    });
    std::u16string out;
    // Splitting on "-" and joining only the non-empty pieces collapses runs and trims both ends:
    // "My  Site!" becomes "my--site-" and then "my-site".
    for (auto piece : TextUtilities::split(replaced, u'-')) {
        if (piece.empty()) continue;
        if (!out.empty()) out.push_back(u'-');
        out.append(piece);
    }
    // An input with no letter or number, such as "!!" or an empty string, falls back to "site".
    return out.empty() ? u"site" : out;
}

std::u16string LiveSitePaths::sanitizedPath(std::u16string_view path) {
    std::u16string out;
    for (auto piece : TextUtilities::split(path, u'/')) {
        // Dot pieces are dropped, not resolved, so "a/../b" gives "a/b" and the result never
        // climbs above its folder.
        if (piece.empty() || piece == u"." || piece == u"..") continue;
        if (!out.empty()) out.push_back(u'/');
        forEachCharacter(piece, [&](std::u16string_view character, UChar32 first) {
            // "b c" becomes "b-c", but unlike in slug, runs of "-" are left as they are.
            if (isLetterOrNumber(first) || first == u'-' || first == u'.' || first == u'_' || first == u'~')
                out.append(character);
            else
                out.push_back(u'-');
        });
    }
    return out;
}

std::u16string LiveSitePaths::localRelativePath(std::u16string_view decodedPath) {
    if (decodedPath.empty() || decodedPath == u"/") return std::u16string(entryPage);
    while (!decodedPath.empty() && decodedPath.front() == u'/') decodedPath.remove_prefix(1);
    auto sanitized = sanitizedPath(decodedPath);
    // A path made only of dot pieces names the root once its pieces are dropped.
    if (sanitized.empty()) return std::u16string(entryPage);
    // With no '/' in the path, rfind gives npos and npos + 1 wraps to 0, so the whole path is the
    // last piece.
    auto lastPiece = std::u16string_view(sanitized).substr(sanitized.rfind(u'/') + 1);
    auto dot = lastPiece.rfind(u'.');
    // A dot with text after it counts as an extension: "css/site.css" stays as it is, "blog"
    // becomes "blog/index.html", and "v1." becomes "v1./index.html".
    if (dot != std::u16string_view::npos && dot + 1 < lastPiece.size()) return sanitized;
    return sanitized + u"/index.html";
}

std::string LiveSitePaths::folderTime(std::chrono::system_clock::time_point time) {
    auto tm = utcTime(time);
    // std::tm counts years from 1900 and months from 0, hence the two offsets.
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

std::string LiveSitePaths::internetDateTime(std::chrono::system_clock::time_point time) {
    auto tm = utcTime(time);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

fs::path LiveSitePaths::uniqueSnapshotRoot(std::u16string_view host, const fs::path& parent,
                                           std::chrono::system_clock::time_point fetchedAt) {
    const std::string base = u8(slug(host.empty() ? u"site" : host)) + "-" + folderTime(fetchedAt);
    // symlink_status does not follow links, so a dangling link still counts as taken; a status
    // error counts as free.
    auto exists = [](const fs::path& path) {
        std::error_code error;
        auto status = fs::symlink_status(path, error);
        return !error && status.type() != fs::file_type::not_found;
    };
    fs::path candidate = parent / base;
    // The unsuffixed name is tried first, then "-2", "-3" and so on, until a name with nothing at
    // it is found.
    for (int number = 2; exists(candidate); ++number) candidate = parent / (base + "-" + std::to_string(number));
    return candidate;
}

} // namespace tarnwick
