#include "TarnwickCore/Site/SiteRouteResolver.h"

#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <sys/stat.h>

#include <array>
#include <climits>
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
    return path.empty() || (path.front() != u'/' && path.back() != u'/' && path.find(u"//") == std::u16string_view::npos);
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
// climbing above the root). With `keepDots`, only drops empty parts.
std::u16string normalizedRelativePath(std::u16string_view path, bool keepDots = false) {
    std::vector<std::u16string_view> kept;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'/', start);
        if (end == std::u16string_view::npos) end = path.size();
        std::u16string_view part = path.substr(start, end - start);
        if (keepDots) {
            if (!part.empty()) kept.push_back(part);
        } else if (part == u"..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!part.empty() && part != u".") {
            kept.push_back(part);
        }
        start = end + 1;
    }
    std::u16string out;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) out += u'/';
        out += kept[i];
    }
    return out;
}

std::optional<std::string> realPath(const std::filesystem::path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

} // namespace

SiteRouteResolver::SiteRouteResolver(const std::filesystem::path& rootURL, const std::vector<SitePage>& pages)
    : rootURL_(standardized(rootURL)) {
    if (auto root = realPath(rootURL_)) realRootPrefix_ = *root == "/" ? *root : *root + "/";
    pageByPath_.reserve(pages.size());
    for (const auto& page : pages) pageByPath_.emplace(page.relativePath(), page);
}

const SitePage* SiteRouteResolver::pageAt(std::u16string_view path) const {
    auto found = pageByPath_.find(path);
    return found == pageByPath_.end() ? nullptr : &found->second;
}

SiteRouteResolver::Route SiteRouteResolver::route(std::u16string_view h, const std::optional<std::u16string>& from) const {
    using Outcome = Route::Outcome;
    if (h.empty() || h.front() == u'#') return {Outcome::ignored, {}, nullptr};
    auto startsWith = [&](std::u16string_view prefix) { return TextUtilities::hasPrefixIgnoringASCIICase(h, prefix); };
    if (TextUtilities::hasPrefix(h, u"//") || startsWith(u"http:") || startsWith(u"https:") || startsWith(u"mailto:") ||
        startsWith(u"tel:")) {
        return {Outcome::external, {}, nullptr};
    }
    if (startsWith(u"javascript:") || startsWith(u"data:")) return {Outcome::ignored, {}, nullptr};

    std::u16string_view path = h.substr(0, h.find(u'#'));
    path = path.substr(0, path.find(u'?'));
    if (path.empty()) return {Outcome::ignored, {}, nullptr};

    std::u16string joined;
    if (path.front() == u'/') {
        auto first = path.find_first_not_of(u'/');
        joined = first == std::u16string_view::npos ? std::u16string_view() : path.substr(first);
    } else {
        // The source page's folder: all its parts but the last.
        std::u16string_view folder;
        std::u16string general;
        if (from) {
            std::u16string_view source = *from;
            if (isCleanPath(source)) {
                auto slash = source.rfind(u'/');
                folder = slash == std::u16string_view::npos ? std::u16string_view() : source.substr(0, slash);
            } else {
                general = normalizedRelativePath(source, /*keepDots=*/true);
                auto slash = general.rfind(u'/');
                folder = slash == std::u16string::npos ? std::u16string_view() : std::u16string_view(general).substr(0, slash);
            }
        }
        joined.reserve(folder.size() + 1 + path.size());
        if (!folder.empty()) joined.append(folder).append(u"/");
        joined.append(path);
    }
    if (joined.find(u'%') != std::u16string::npos) {
        if (auto decoded = URL::removingPercentEncoding(joined)) joined = std::move(*decoded);
    }
    std::u16string normalized = isNormalPath(joined) ? std::move(joined) : normalizedRelativePath(joined);
    if (normalized.empty()) normalized = u"index.html";

    const SitePage* page = nullptr;
    if (hasPathExtension(normalized)) {
        page = pageAt(normalized);
    } else {
        static constexpr std::array<std::u16string_view, 5> suffixes = {u"", u".html", u".htm", u"/index.html",
                                                                        u"/index.htm"};
        std::u16string candidate;
        candidate.reserve(normalized.size() + 11);
        for (auto suffix : suffixes) {
            candidate.assign(normalized).append(suffix);
            if ((page = pageAt(candidate))) break;
        }
    }
    return {Outcome::local, std::move(normalized), page};
}

ResolvedSiteResource SiteRouteResolver::resolve(std::u16string_view href, const std::optional<std::u16string>& from) const {
    std::u16string requestPath(TextUtilities::trimmingWhitespaceAndNewlines(href));
    Route r = route(requestPath, from);
    switch (r.outcome) {
    case Route::Outcome::ignored: return ResolvedSiteResource::ignored(std::move(requestPath));
    case Route::Outcome::external: return ResolvedSiteResource::external(std::move(requestPath));
    case Route::Outcome::local: break;
    }
    if (r.page) return ResolvedSiteResource::localPage(r.page->id(), std::move(requestPath), r.page->relativePath(), r.page->url());

    // A NUL would cut the path short in every system call.
    if (r.path.find(u'\0') != std::u16string::npos) {
        return ResolvedSiteResource::missingLocalRoute(std::move(requestPath), std::move(r.path));
    }
    std::filesystem::path file = (rootURL_ / u8(r.path)).lexically_normal();
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        // The file must stay inside the site after symbolic links are resolved: a linked file
        // or folder inside the site may point anywhere.
        auto resolved = realPath(file);
        if (realRootPrefix_ && resolved && resolved->starts_with(*realRootPrefix_)) {
            return ResolvedSiteResource::localAsset(std::move(requestPath), std::move(r.path), std::move(file));
        }
    }
    return ResolvedSiteResource::missingLocalRoute(std::move(requestPath), std::move(r.path));
}

std::optional<std::u16string_view> SiteRouteResolver::localPageID(std::u16string_view href,
                                                                  const std::optional<std::u16string>& from) const {
    Route r = route(TextUtilities::trimmingWhitespaceAndNewlines(href), from);
    if (!r.page) return std::nullopt;
    return std::u16string_view(r.page->id());
}

ResolvedSiteResource SiteRouteResolver::resolve(const URL& url, const std::optional<std::u16string>& from) const {
    std::u16string scheme = TextUtilities::lowercased(u16(url.scheme()));
    if (scheme == u"tarnwick-site") {
        std::u16string path = url.decodedPath().value_or(u16(url.percentEncodedPath()));
        if (path.empty()) path = u"/";
        return resolve(path, from);
    }
    return resolve(u16(url.absoluteString()), from);
}

} // namespace tarnwick
