#pragma once
#include "TarnwickCore/Site/PageTreeNode.h"
#include "TarnwickCore/Site/SitePage.h"
#include "TarnwickCore/Site/SiteRouteResolver.h"

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnwick {

class SiteLinkIndex;

// What a scan of a site folder yields (SiteGraphBuilder::build). A plain value; deliberately
// without equality. Its pages live in its route table, made with the map (where the scan runs),
// so whoever routes requests or links through the map shares the table instead of building one.
class SiteMap {
public:
    using LinksByPageID = std::unordered_map<std::u16string, std::vector<std::u16string>>;

    // The pages must have distinct relative paths (the first of each is kept).
    SiteMap(std::filesystem::path rootURL, std::vector<SitePage> pages, PageTreeNode primaryTree,
            std::vector<SitePage> unplacedPages, LinksByPageID linksByPageID)
        : SiteMap(SiteRouteResolver(rootURL, std::move(pages)), rootURL, std::move(primaryTree),
                  std::move(unplacedPages), std::move(linksByPageID)) {}
    // The same, with the route table over the pages already made.
    SiteMap(SiteRouteResolver routes, std::filesystem::path rootURL, PageTreeNode primaryTree,
            std::vector<SitePage> unplacedPages, LinksByPageID linksByPageID)
        : rootURL_(std::move(rootURL)), routes_(std::move(routes)), primaryTree_(std::move(primaryTree)),
          unplacedPages_(std::move(unplacedPages)), linksByPageID_(std::move(linksByPageID)) {}

    // The site folder, lexically normal.
    const std::filesystem::path& rootURL() const { return rootURL_; }
    // Ascending by the code points of the NFC form of the relative path.
    const std::vector<SitePage>& pages() const { return routes_.pages(); }
    const PageTreeNode& primaryTree() const { return primaryTree_; }
    // Pages the tree does not carry, in page order.
    const std::vector<SitePage>& unplacedPages() const { return unplacedPages_; }
    // For every page: the ids of the site's pages it links to, in order of first link, each once.
    const LinksByPageID& linksByPageID() const { return linksByPageID_; }

    // The first page with exactly this id; none for an absent id.
    std::optional<SitePage> page(const std::optional<std::u16string>& withID) const;
    // The page an href leads to from the given page (from the root when that names no page).
    std::optional<std::u16string> pageID(std::u16string_view href, const std::optional<std::u16string>& from) const;
    // Made anew on every call.
    SiteLinkIndex localLinks() const;
    // The map's route table over its pages.
    const SiteRouteResolver& routeResolver() const { return routes_; }

private:
    std::filesystem::path rootURL_;
    SiteRouteResolver routes_;
    PageTreeNode primaryTree_;
    std::vector<SitePage> unplacedPages_;
    LinksByPageID linksByPageID_;
};

} // namespace tarnwick
