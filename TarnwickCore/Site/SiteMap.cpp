#include "TarnwickCore/Site/SiteMap.h"

#include "TarnwickCore/Site/SiteLinkIndex.h"
#include "TarnwickCore/Site/SiteRouteResolver.h"

namespace tarnwick {

std::optional<SitePage> SiteMap::page(const std::optional<std::u16string>& withID) const {
    if (!withID) return std::nullopt;
    if (const SitePage* page = routes_.page(*withID)) return *page;
    return std::nullopt;
}

std::optional<std::u16string> SiteMap::pageID(std::u16string_view href, const std::optional<std::u16string>& from) const {
    std::optional<std::u16string> sourcePath;
    if (auto source = page(from)) sourcePath = source->relativePath();
    auto resolved = routes_.resolve(href, sourcePath);
    if (resolved.kind != ResolvedSiteResource::Kind::localPage) return std::nullopt;
    return resolved.pageID;
}

SiteLinkIndex SiteMap::localLinks() const { return SiteLinkIndex(*this); }

} // namespace tarnwick
