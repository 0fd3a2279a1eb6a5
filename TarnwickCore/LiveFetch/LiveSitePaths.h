#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The parts of a URL that decide whether two URLs share an origin.
struct LiveSiteOrigin {
    std::u16string scheme;             // as written; compared lower-cased
    std::optional<std::u16string> host; // percent-decoded; compared lower-cased
    std::optional<std::int64_t> port;   // the explicit port, if any

    static std::optional<std::int64_t> defaultPort(std::u16string_view scheme);
    // Same scheme and host (ignoring letter case) and the same port, a missing port counting
    // as its scheme's default.
    bool isSameOrigin(const LiveSiteOrigin& other) const;
};

// Names and local paths inside a live-fetch snapshot folder.
struct LiveSitePaths {
    static constexpr std::u16string_view entryPage = u"index.html";

    // Lower-cased; every character that is neither a letter nor a number becomes "-", runs of
    // "-" become one and none stays at either end; "site" when nothing is left.
    static std::u16string slug(std::u16string_view text);
    // "." and ".." pieces dropped (never resolved), empty pieces dropped, every character other
    // than a letter, a number or one of "-._~" replaced by "-".
    static std::u16string sanitizedPath(std::u16string_view path);
    // Where the resource at the (percent-decoded) URL path is stored: "index.html" for the
    // root, the sanitized path when its last piece has an extension, else that path plus
    // "/index.html".
    static std::u16string localRelativePath(std::u16string_view decodedPath);

    // "yyyyMMdd-HHmmss" in UTC.
    static std::string folderTime(std::chrono::system_clock::time_point time);
    // ISO 8601 to the second in UTC with the suffix "Z".
    static std::string internetDateTime(std::chrono::system_clock::time_point time);
    // The host's slug, "-" and the folder time, under `parent`; the first of that name, then
    // with "-2", "-3"... appended, at which nothing exists yet.
    static std::filesystem::path uniqueSnapshotRoot(std::u16string_view host, const std::filesystem::path& parent,
                                                    std::chrono::system_clock::time_point fetchedAt);
};

} // namespace tarnwick
