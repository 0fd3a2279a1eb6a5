#pragma once
#include "TarnwickCore/Site/ResolvedSiteResource.h"
#include "TarnwickCore/Site/SitePage.h"
#include "TarnwickCore/Text/URL.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// The one rule set that maps an href written in a page, or the path of a preview URL, to a page,
// a file inside the site folder, a missing local route, an outside address or nothing.
// Immutable after construction; safe to use from any thread.
class SiteRouteResolver {
public:
    // The pages must have distinct relative paths.
    SiteRouteResolver(const std::filesystem::path& rootURL, const std::vector<SitePage>& pages);

    // Lexically normal.
    const std::filesystem::path& rootURL() const { return rootURL_; }

    // `from` is the relative path of the page the href stands in; without it relative hrefs
    // are taken from the site root. Only a result that may be a file inside the folder touches
    // the file system, and a failing query counts as "no such file".
    ResolvedSiteResource resolve(std::u16string_view href, const std::optional<std::u16string>& from = std::nullopt) const;
    // A "tarnwick-site" URL resolves its decoded path from the site root; any other URL is
    // resolved as an href by its absolute string.
    ResolvedSiteResource resolve(const URL& url, const std::optional<std::u16string>& from = std::nullopt) const;

    // The page id of a `localPage` result of resolve(href, from), found by the same rules but
    // without building the whole answer or asking the file system; the view lives as long as
    // the resolver.
    std::optional<std::u16string_view> localPageID(std::u16string_view href,
                                                   const std::optional<std::u16string>& from = std::nullopt) const;

private:
    struct PathHash {
        using is_transparent = void;
        // Deliberately not noexcept: the standard library then keeps each key's hash in its
        // node instead of hashing neighbouring keys again on every lookup.
        size_t operator()(std::u16string_view path) const { return std::hash<std::u16string_view>()(path); }
    };
    struct Route {
        enum class Outcome { ignored, external, local } outcome;
        const SitePage* page = nullptr;  // the page a local route names, if any
    };
    // Leaves the normalized path of a local route in `path`; `scratch` is working space.
    Route route(std::u16string_view trimmedHref, const std::optional<std::u16string>& from, std::u16string& path,
                std::u16string& scratch) const;
    const SitePage* pageAt(std::u16string_view path) const;

    std::filesystem::path rootURL_;
    // The root with symbolic links resolved, followed by "/"; files must lie below it.
    std::optional<std::string> realRootPrefix_;
    std::unordered_map<std::u16string, SitePage, PathHash, std::equal_to<>> pageByPath_;
};

} // namespace tarnwick
