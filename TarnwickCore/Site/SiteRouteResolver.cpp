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

// Splits on "/", drops empty parts and ".", lets ".." remove the part before it (never
// climbing above the root).
std::u16string normalizedRelativePath(std::u16string_view path) {
    std::vector<std::u16string_view> kept;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'/', start);
        if (end == std::u16string_view::npos) end = path.size();
        std::u16string_view part = path.substr(start, end - start);
        if (part == u"..") {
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

ResolvedSiteResource SiteRouteResolver::resolve(std::u16string_view href, const std::optional<std::u16string>& from) const {
    std::u16string requestPath(TextUtilities::trimmingWhitespaceAndNewlines(href));
    std::u16string_view h = requestPath;
    if (h.empty() || h.front() == u'#') return ResolvedSiteResource::ignored(requestPath);
    auto startsWith = [&](std::u16string_view prefix) { return TextUtilities::hasPrefixIgnoringASCIICase(h, prefix); };
    if (TextUtilities::hasPrefix(h, u"//") || startsWith(u"http:") || startsWith(u"https:") || startsWith(u"mailto:") ||
        startsWith(u"tel:")) {
        return ResolvedSiteResource::external(requestPath);
    }
    if (startsWith(u"javascript:") || startsWith(u"data:")) return ResolvedSiteResource::ignored(requestPath);

    std::u16string_view path = h.substr(0, h.find(u'#'));
    path = path.substr(0, path.find(u'?'));
    if (path.empty()) return ResolvedSiteResource::ignored(requestPath);

    std::u16string joined;
    if (path.front() == u'/') {
        joined = path.substr(path.find_first_not_of(u'/') == std::u16string_view::npos ? path.size()
                                                                                          : path.find_first_not_of(u'/'));
    } else {
        std::u16string folder;
        if (from) {
            auto parts = TextUtilities::split(*from, u'/');
            std::vector<std::u16string_view> nonEmpty;
            for (auto part : parts) {
                if (!part.empty()) nonEmpty.push_back(part);
            }
            for (size_t i = 0; i + 1 < nonEmpty.size(); ++i) {
                if (i) folder += u'/';
                folder += nonEmpty[i];
            }
        }
        joined = folder.empty() ? std::u16string(path) : folder + u"/" + std::u16string(path);
    }
    if (auto decoded = URL::removingPercentEncoding(joined)) joined = std::move(*decoded);

    std::u16string normalized = normalizedRelativePath(joined);
    if (normalized.empty()) normalized = u"index.html";

    auto pageResult = [&](const std::u16string& candidate) -> std::optional<ResolvedSiteResource> {
        auto found = pageByPath_.find(candidate);
        if (found == pageByPath_.end()) return std::nullopt;
        const SitePage& page = found->second;
        return ResolvedSiteResource::localPage(page.id(), requestPath, page.relativePath(), page.url());
    };
    if (hasPathExtension(normalized)) {
        if (auto result = pageResult(normalized)) return *result;
    } else {
        static constexpr std::array<std::u16string_view, 5> suffixes = {u"", u".html", u".htm", u"/index.html",
                                                                        u"/index.htm"};
        for (auto suffix : suffixes) {
            if (auto result = pageResult(normalized + std::u16string(suffix))) return *result;
        }
    }

    // A NUL would cut the path short in every system call.
    if (normalized.find(u'\0') != std::u16string::npos) {
        return ResolvedSiteResource::missingLocalRoute(requestPath, normalized);
    }
    std::filesystem::path file = (rootURL_ / u8(normalized)).lexically_normal();
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        // The file must stay inside the site after symbolic links are resolved: a linked file
        // or folder inside the site may point anywhere.
        auto resolved = realPath(file);
        if (realRootPrefix_ && resolved && resolved->starts_with(*realRootPrefix_)) {
            return ResolvedSiteResource::localAsset(requestPath, normalized, file);
        }
    }
    return ResolvedSiteResource::missingLocalRoute(requestPath, normalized);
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
