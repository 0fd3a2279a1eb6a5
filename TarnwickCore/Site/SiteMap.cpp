/*
 * Builds a page map whose links are stored once as position lists over the route table's page
 * list, and answers link and page queries through that table. The route table keeps only the first
 * page of each relative path, and the links are converted from that deduplicated list, so every
 * stored position indexes pages(). Lookups by id or href go through the route resolver, and
 * localLinks makes a fresh SiteLinkIndex on each call.
 */
#include "TarnwickCore/Site/SiteMap.h"

#include "TarnwickCore/Site/SiteLinkIndex.h"
#include "TarnwickCore/Site/SiteRouteResolver.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Page k's targets sit in targets[starts[k], starts[k+1]). Example: pages A, B, C, where A links
// to C, C, B and C links to A, give starts 0, 2, 2, 3 and targets 2, 1, 0. B, with no links, gets
// an empty range.
SiteMap::Links linksAsPositions(const SiteRouteResolver& routes, const SiteMap::LinksByPageID& byID) {
    SiteMap::Links links;
    const auto& pages = routes.pages();
    links.starts.reserve(pages.size() + 1);
    for (const auto& page : pages) {
        links.starts.push_back(static_cast<uint32_t>(links.targets.size()));
        auto found = byID.find(page.id());
        if (found == byID.end()) continue;
        const size_t first = links.targets.size();
        for (const auto& id : found->second) {
            const SitePage* target = routes.page(id);
            if (!target) continue;
            const auto position = static_cast<uint32_t>(target - pages.data());
            // Duplicates are searched only within the current page's own range, which keeps the
            // order of first links.
            if (std::find(links.targets.begin() + static_cast<std::ptrdiff_t>(first), links.targets.end(), position) ==
                links.targets.end())
                links.targets.push_back(position);
        }
    }
    links.starts.push_back(static_cast<uint32_t>(links.targets.size()));
    return links;
}

} // namespace

// routes_ is declared before links_, so the table has already dropped repeated paths when the
// links are converted.
SiteMap::SiteMap(std::filesystem::path rootURL, std::vector<SitePage> pages, PageTreeNode primaryTree,
                 std::vector<SitePage> unplacedPages, const LinksByPageID& linksByPageID)
    : rootURL_(std::move(rootURL)), routes_(rootURL_, std::move(pages)), primaryTree_(std::move(primaryTree)),
      unplacedPages_(std::move(unplacedPages)), links_(linksAsPositions(routes_, linksByPageID)) {}

std::span<const uint32_t> SiteMap::linkedPages(size_t position) const {
    // An out-of-range position, or an empty starts, gives an empty span instead of a read past the
    // end.
    if (position + 1 >= links_.starts.size()) return {};
    return std::span<const uint32_t>(links_.targets).subspan(links_.starts[position],
                                                              links_.starts[position + 1] - links_.starts[position]);
}

std::vector<std::u16string> SiteMap::linkedPageIDs(std::u16string_view pageID) const {
    std::vector<std::u16string> out;
    const SitePage* from = routes_.page(pageID);
    if (!from) return out;
    for (uint32_t target : linkedPages(static_cast<size_t>(from - pages().data()))) out.push_back(pages()[target].id());
    return out;
}

std::optional<SitePage> SiteMap::page(const std::optional<std::u16string>& withID) const {
    if (!withID) return std::nullopt;
    if (const SitePage* page = routes_.page(*withID)) return *page;
    return std::nullopt;
}

std::optional<std::u16string> SiteMap::pageID(std::u16string_view href, const std::optional<std::u16string>& from) const {
    std::optional<std::u16string> sourcePath;
    // When from names no page, sourcePath stays empty and relative hrefs resolve from the site
    // root.
    if (auto source = page(from)) sourcePath = source->relativePath();
    auto resolved = routes_.resolve(href, sourcePath);
    if (resolved.kind != ResolvedSiteResource::Kind::localPage) return std::nullopt;
    return resolved.pageID;
}

SiteLinkIndex SiteMap::localLinks() const { return SiteLinkIndex(*this); }

} // namespace tarnwick
