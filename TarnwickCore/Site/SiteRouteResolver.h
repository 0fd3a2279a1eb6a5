#pragma once
#include "TarnwickCore/Site/ResolvedSiteResource.h"
#include "TarnwickCore/Site/SitePage.h"
#include "TarnwickCore/Text/URL.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <cstdint>
#include <vector>

namespace tarnwick {

// The one rule set that maps an href written in a page, or the path of a preview URL, to a page,
// a file inside the site folder, a missing local route, an outside address or nothing.
// Immutable after construction; safe to use from any thread.
class SiteRouteResolver {
public:
    // The pages must have distinct relative paths.
    SiteRouteResolver(const std::filesystem::path& rootURL, std::vector<SitePage> pages);

    // The pages it resolves to, the first of each relative path, in the order given.
    const std::vector<SitePage>& pages() const { return pages_; }
    // Hands the pages back (the first of each relative path) and leaves the resolver without
    // pages: a scan lends its page list for the link pass instead of copying it.
    std::vector<SitePage> takePages() && {
        slots_.assign(16, 0);
        return std::move(pages_);
    }

    // Lexically normal.
    const std::filesystem::path& rootURL() const { return rootURL_; }
    // The page of exactly this relative path; null for none.
    const SitePage* page(std::u16string_view relativePath) const { return pageAt(relativePath); }

    // `from` is the relative path of the page the href stands in; without it relative hrefs
    // are taken from the site root. Only a result that may be a file inside the folder touches
    // the file system, and a failing query counts as "no such file".
    ResolvedSiteResource resolve(std::u16string_view href, const std::optional<std::u16string>& from = std::nullopt) const;
    // A "tarnwick-site" URL resolves its path, percent-decoded once, from the site root (a "?",
    // "#" or "%" it decodes to is part of a file name); any other URL is resolved as an href by
    // its absolute string.
    ResolvedSiteResource resolve(const URL& url, const std::optional<std::u16string>& from = std::nullopt) const;

    // The page id of a `localPage` result of resolve(href, from), found by the same rules but
    // without building the whole answer or asking the file system; the view lives as long as
    // the resolver.
    std::optional<std::u16string_view> localPageID(std::u16string_view href,
                                                   const std::optional<std::u16string>& from = std::nullopt) const;

private:
    struct Route {
        enum class Outcome { ignored, external, local } outcome;
        const SitePage* page = nullptr;  // the page a local route names, if any
    };
    // Leaves the normalized path of a local route in `path`; `scratch` is working space. A
    // `decoded` href is a path already split from its query and fragment and percent-decoded.
    Route route(std::u16string_view trimmedHref, const std::optional<std::u16string>& from, std::u16string& path,
                std::u16string& scratch, bool decoded = false) const;
    ResolvedSiteResource resolve(std::u16string requestPath, const std::optional<std::u16string>& from,
                                 bool decoded) const;
    const SitePage* pageAt(std::u16string_view path) const;

    std::filesystem::path rootURL_;
    // The root with symbolic links resolved, followed by "/"; files must lie below it.
    std::optional<std::string> realRootPrefix_;
    // The pages keyed by relative path, as an open-addressing table over the page list: most
    // lookups miss, and a miss touches only the slot array. A slot holds the upper half of the
    // path's hash and the page's index + 1; 0 is empty.
    std::vector<SitePage> pages_;
    std::vector<uint64_t> slots_;
};

} // namespace tarnwick
