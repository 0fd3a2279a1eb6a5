/*
 * Indexes a SiteMap's pages by id and each page's links as target ids; the lookup turns a page's
 * link ids back into pages through the first table.
 */
#include "TarnwickCore/Site/SiteLinkIndex.h"

namespace tarnwick {

SiteLinkIndex::SiteLinkIndex(const SiteMap& siteMap) {
    const auto& pages = siteMap.pages();
    for (size_t i = 0; i < pages.size(); ++i) {
        pagesByID_.emplace(pages[i].id(), pages[i]);
        auto& targets = linksByPageID_[pages[i].id()];
        // The map's link targets are positions in its page list, turned into ids here.
        for (uint32_t target : siteMap.linkedPages(i)) targets.push_back(pages[target].id());
    }
}

std::vector<SitePage> SiteLinkIndex::operator[](const SitePage& from) const {
    std::vector<SitePage> out;
    auto links = linksByPageID_.find(from.id());
    // A page the map does not list gives no links.
    if (links == linksByPageID_.end()) return out;
    for (const auto& id : links->second) {
        if (auto page = pagesByID_.find(id); page != pagesByID_.end()) out.push_back(page->second);
    }
    return out;
}

} // namespace tarnwick
