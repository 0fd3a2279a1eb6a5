#pragma once
#include "TarnwickCore/Site/PageTreeNode.h"
#include "TarnwickCore/Site/SitePage.h"
#include "TarnwickCore/Site/SiteRouteResolver.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

class SiteLinkIndex;

// What a scan of a site folder yields (SiteGraphBuilder::build). A plain value; deliberately
// without equality. Its pages live in its route table, made with the map (where the scan runs),
// so whoever routes requests or links through the map shares the table instead of building one.
// The tree and the unplaced pages hold the pages' own shared texts, and the links are positions
// in the page list: no page's id or title is kept twice.
class SiteMap {
public:
    // Every page's links by id, as a map made by hand gives them.
    using LinksByPageID = std::unordered_map<std::u16string, std::vector<std::u16string>>;
    // Positions in pages(): for each page where its links start in the targets, and one past the last.
    struct Links {
        std::vector<uint32_t> starts;
        std::vector<uint32_t> targets;
    };

    // The pages must have distinct relative paths (the first of each is kept). Links to ids
    // naming no page are left out.
    SiteMap(std::filesystem::path rootURL, std::vector<SitePage> pages, PageTreeNode primaryTree,
            std::vector<SitePage> unplacedPages, const LinksByPageID& linksByPageID);
    // The same, with the route table over the pages already made and the links as positions in its pages.
    SiteMap(SiteRouteResolver routes, std::filesystem::path rootURL, PageTreeNode primaryTree,
            std::vector<SitePage> unplacedPages, Links links)
        : rootURL_(std::move(rootURL)), routes_(std::move(routes)), primaryTree_(std::move(primaryTree)),
          unplacedPages_(std::move(unplacedPages)), links_(std::move(links)) {}

    // The site folder, lexically normal.
    const std::filesystem::path& rootURL() const { return rootURL_; }
    // Ascending by the code points of the NFC form of the relative path.
    const std::vector<SitePage>& pages() const { return routes_.pages(); }
    const PageTreeNode& primaryTree() const { return primaryTree_; }
    // Pages the tree does not carry, in page order.
    const std::vector<SitePage>& unplacedPages() const { return unplacedPages_; }
    // The pages the page at this position in pages() links to, as positions in pages(), in
    // order of first link, each once.
    std::span<const uint32_t> linkedPages(size_t position) const;
    // The same by ids; empty for an id naming no page.
    std::vector<std::u16string> linkedPageIDs(std::u16string_view pageID) const;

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
    Links links_;
};

} // namespace tarnwick
