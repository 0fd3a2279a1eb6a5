#pragma once
#include "TarnwickCore/Site/SiteMap.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// Looks up the pages a page links to. Requires unique page ids, as every scanned map has.
class SiteLinkIndex {
public:
    explicit SiteLinkIndex(const SiteMap& siteMap);

    const std::unordered_map<std::u16string, SitePage>& pagesByID() const { return pagesByID_; }
    const SiteMap::LinksByPageID& linksByPageID() const { return linksByPageID_; }

    // The pages `from` links to, in link order; ids naming no page are left out.
    std::vector<SitePage> operator[](const SitePage& from) const;

private:
    std::unordered_map<std::u16string, SitePage> pagesByID_;
    SiteMap::LinksByPageID linksByPageID_;
};

} // namespace tarnwick
