#include "TarnwickCore/Site/SiteRouteResolver.h"

#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstring>
#include <cstdlib>

namespace tarnwick {

namespace {

std::filesystem::path standardized(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    // "/site/" and "/site" name the same folder; keep one spelling.
    if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
    return normal;
}

bool hasPathExtension(std::u16string_view path) {
    auto slash = path.rfind(u'/');
    std::u16string_view last = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    auto dot = last.rfind(u'.');
    return dot != std::u16string_view::npos && dot > 0 && dot + 1 < last.size();
}

// No leading, trailing or doubled "/".
bool isCleanPath(std::u16string_view path) {
    if (path.empty()) return true;
    if (path.front() == u'/' || path.back() == u'/') return false;
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == u'/' && path[i - 1] == u'/') return false;
    }
    return true;
}

constexpr size_t unclean = std::u16string_view::npos - 1;

// The position of the last "/" of a path without leading, trailing or doubled "/" (npos when it
// has none), found in one pass; `unclean` for any other path.
size_t lastSlashOfCleanPath(std::u16string_view path) {
    if (path.empty()) return std::u16string_view::npos;
    if (path.front() == u'/' || path.back() == u'/') return unclean;
    size_t last = std::u16string_view::npos;
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != u'/') continue;
        if (path[i - 1] == u'/') return unclean;
        last = i;
    }
    return last;
}

// Clean, and without "." or ".." parts: normalizing would change nothing.
bool isNormalPath(std::u16string_view path) {
    if (path.empty() || !isCleanPath(path)) return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'/', start);
        if (end == std::u16string_view::npos) end = path.size();
        std::u16string_view part = path.substr(start, end - start);
        if (part == u"." || part == u"..") return false;
        start = end + 1;
    }
    return true;
}

// Splits on "/", drops empty parts and ".", lets ".." remove the part before it (never
// climbing above the root), and joins the rest with "/", in place: the output never overtakes
// the input. With `keepDots`, only drops empty parts.
void normalizeInPlace(std::u16string& s, bool keepDots = false) {
    const size_t n = s.size();
    size_t w = 0, r = 0;
    while (r <= n) {
        size_t end = s.find(u'/', r);
        if (end == std::u16string::npos) end = n;
        const size_t length = end - r;
        const bool dot = !keepDots && length == 1 && s[r] == u'.';
        const bool dotDot = !keepDots && length == 2 && s[r] == u'.' && s[r + 1] == u'.';
        if (dotDot) {
            if (w > 0) {
                auto slash = std::u16string_view(s.data(), w).rfind(u'/');
                w = slash == std::u16string_view::npos ? 0 : slash;
            }
        } else if (length > 0 && !dot) {
            if (w > 0) s[w++] = u'/';
            std::char_traits<char16_t>::move(s.data() + w, s.data() + r, length);
            w += length;
        }
        r = end + 1;
    }
    s.resize(w);
}

std::optional<std::string> realPath(const std::filesystem::path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

} // namespace

SiteRouteResolver::SiteRouteResolver(const std::filesystem::path& rootURL, std::vector<SitePage> pages)
    : rootURL_(standardized(rootURL)), pages_(std::move(pages)) {
    if (auto root = realPath(rootURL_)) realRootPrefix_ = *root == "/" ? *root : *root + "/";
    size_t capacity = 16;
    while (capacity < pages_.size() * 2) capacity *= 2;  // at most half full, so a probe always ends
    slots_.assign(capacity, 0);
    size_t kept = 0;
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (pageAt(pages_[i].relativePath())) continue;  // the first page of a path wins
        if (kept != i) pages_[kept] = std::move(pages_[i]);
        const size_t hash = std::hash<std::u16string_view>()(pages_[kept].relativePath());
        size_t slot = hash & (capacity - 1);
        while (slots_[slot] != 0) slot = (slot + 1) & (capacity - 1);
        slots_[slot] = (static_cast<uint64_t>(hash >> 32) << 32) | ++kept;
    }
    pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(kept), pages_.end());
}

const SitePage* SiteRouteResolver::pageAt(std::u16string_view path) const {
    const size_t hash = std::hash<std::u16string_view>()(path);
    const auto tag = static_cast<uint32_t>(hash >> 32);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint64_t slot = slots_[i];
        if (slot == 0) return nullptr;
        if (static_cast<uint32_t>(slot >> 32) == tag) {
            const SitePage& page = pages_[static_cast<uint32_t>(slot) - 1];
            const std::u16string& key = page.relativePath();
            if (key.size() == path.size() && std::memcmp(key.data(), path.data(), path.size() * sizeof(char16_t)) == 0) {
                return &page;
            }
        }
    }
}

SiteRouteResolver::Route SiteRouteResolver::route(std::u16string_view h, const std::optional<std::u16string>& from,
                                                  std::u16string& path, std::u16string& scratch, bool decoded) const {
    using Outcome = Route::Outcome;
    if (h.empty() || (!decoded && h.front() == u'#')) return {Outcome::ignored, nullptr};
    if (TextUtilities::hasPrefix(h, u"//")) return {Outcome::external, nullptr};
    // Every scheme tested ends in a ":" within the first 11 characters ("javascript:").
    if (h.substr(0, 11).find(u':') != std::u16string_view::npos) {
        auto startsWith = [&](std::u16string_view prefix) { return TextUtilities::hasPrefixIgnoringASCIICase(h, prefix); };
        if (startsWith(u"http:") || startsWith(u"https:") || startsWith(u"mailto:") || startsWith(u"tel:")) {
            return {Outcome::external, nullptr};
        }
        if (startsWith(u"javascript:") || startsWith(u"data:")) return {Outcome::ignored, nullptr};
    }

    // Cut before the first "#", then before the first "?": before the first of either. A
    // decoded path has neither left to cut and nothing left to decode: its "#", "?" and "%"
    // are part of a file name.
    size_t cut = 0;
    bool escaped = false;
    if (decoded)
        cut = h.size();
    else
        for (; cut < h.size() && h[cut] != u'#' && h[cut] != u'?'; ++cut) escaped |= h[cut] == u'%';
    std::u16string_view href = h.substr(0, cut);
    if (href.empty()) return {Outcome::ignored, nullptr};

    path.clear();
    if (href.front() == u'/') {
        auto first = href.find_first_not_of(u'/');
        if (first != std::u16string_view::npos) path.assign(href.substr(first));
    } else {
        // The source page's folder: all its parts but the last.
        std::u16string_view folder;
        if (from) {
            std::u16string_view source = *from;
            size_t slash = lastSlashOfCleanPath(source);
            if (slash == unclean) {
                scratch.assign(source);
                normalizeInPlace(scratch, /*keepDots=*/true);
                source = scratch;
                slash = source.rfind(u'/');
            }
            if (slash != std::u16string_view::npos) folder = source.substr(0, slash);
        }
        if (!folder.empty()) {
            path.append(folder).append(u"/");
            escaped |= !decoded && folder.find(u'%') != std::u16string_view::npos;
        }
        path.append(href);
    }
    if (escaped) {
        if (auto decoded = URL::removingPercentEncoding(path)) path = std::move(*decoded);
    }
    if (!isNormalPath(path)) normalizeInPlace(path);
    if (path.empty()) path = u"index.html";

    if (hasPathExtension(path)) return {Outcome::local, pageAt(path)};
    static constexpr std::array<std::u16string_view, 5> suffixes = {u"", u".html", u".htm", u"/index.html",
                                                                    u"/index.htm"};
    for (auto suffix : suffixes) {
        scratch.assign(path).append(suffix);
        if (const SitePage* page = pageAt(scratch)) return {Outcome::local, page};
    }
    return {Outcome::local, nullptr};
}

ResolvedSiteResource SiteRouteResolver::resolve(std::u16string_view href, const std::optional<std::u16string>& from) const {
    return resolve(std::u16string(TextUtilities::trimmingWhitespaceAndNewlines(href)), from, false);
}

ResolvedSiteResource SiteRouteResolver::resolve(std::u16string requestPath, const std::optional<std::u16string>& from,
                                                bool decoded) const {
    std::u16string path, scratch;
    Route r = route(requestPath, from, path, scratch, decoded);
    switch (r.outcome) {
    case Route::Outcome::ignored: return ResolvedSiteResource::ignored(std::move(requestPath));
    case Route::Outcome::external: return ResolvedSiteResource::external(std::move(requestPath));
    case Route::Outcome::local: break;
    }
    if (r.page) return ResolvedSiteResource::localPage(r.page->id(), std::move(requestPath), r.page->relativePath(), r.page->url());

    // A NUL would cut the path short in every system call.
    if (path.find(u'\0') != std::u16string::npos) {
        return ResolvedSiteResource::missingLocalRoute(std::move(requestPath), std::move(path));
    }
    std::filesystem::path file = (rootURL_ / u8(path)).lexically_normal();
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        // The file must stay inside the site after symbolic links are resolved: a linked file
        // or folder inside the site may point anywhere.
        auto resolved = realPath(file);
        if (realRootPrefix_ && resolved && resolved->starts_with(*realRootPrefix_)) {
            return ResolvedSiteResource::localAsset(std::move(requestPath), std::move(path), std::move(file));
        }
    }
    return ResolvedSiteResource::missingLocalRoute(std::move(requestPath), std::move(path));
}

std::optional<std::u16string_view> SiteRouteResolver::localPageID(std::u16string_view href,
                                                                  const std::optional<std::u16string>& from) const {
    // Working space kept per thread: the scan asks this for every link of every page.
    thread_local std::u16string path, scratch;
    Route r = route(TextUtilities::trimmingWhitespaceAndNewlines(href), from, path, scratch);
    if (!r.page) return std::nullopt;
    return std::u16string_view(r.page->id());
}

ResolvedSiteResource SiteRouteResolver::resolve(const URL& url, const std::optional<std::u16string>& from) const {
    std::u16string scheme = TextUtilities::lowercased(u16(url.scheme()));
    if (scheme == u"tarnwick-site") {
        // The URL has split off its query and fragment; its path is decoded exactly once.
        std::u16string path = url.decodedPath().value_or(u16(url.percentEncodedPath()));
        if (path.empty()) path = u"/";
        return resolve(std::move(path), from, true);
    }
    return resolve(u16(url.absoluteString()), from);
}

} // namespace tarnwick
