#include "TarnwickCore/Site/SiteLinkIndex.h"

namespace tarnwick {

SiteLinkIndex::SiteLinkIndex(const SiteMap& siteMap) : linksByPageID_(siteMap.linksByPageID()) {
    for (const auto& page : siteMap.pages()) pagesByID_.emplace(page.id(), page);
}

std::vector<SitePage> SiteLinkIndex::operator[](const SitePage& from) const {
    std::vector<SitePage> out;
    auto links = linksByPageID_.find(from.id());
    if (links == linksByPageID_.end()) return out;
    for (const auto& id : links->second) {
        if (auto page = pagesByID_.find(id); page != pagesByID_.end()) out.push_back(page->second);
    }
    return out;
}

} // namespace tarnwick
