#include "TarnwickCore/Preview/PreviewNavigationPolicy.h"

#include "TarnwickCore/Preview/SitePreviewURL.h"
#include "TarnwickCore/Site/SiteRouteResolver.h"
#include "TarnwickCore/Text/URL.h"

namespace tarnwick {

PreviewNavigationPolicy::Decision PreviewNavigationPolicy::decide(std::string_view url, bool isMainFrame,
                                                                  const SiteRouteResolver* resolver,
                                                                  const std::optional<std::u16string>& currentPageID) {
    const Decision allow{};
    if (!isMainFrame || url.empty() || !resolver) return allow;
    auto parsed = URL::parse(url);
    // Exactly the preview's scheme, case and all: the dev server's pages and outside
    // addresses load without asking.
    if (!parsed || parsed->scheme() != SitePreviewURL::scheme) return allow;

    auto resolved = resolver->resolve(*parsed);
    if (resolved.kind != ResolvedSiteResource::Kind::localPage || !resolved.pageID) return allow;
    // The current page itself: the preview's own loads, reloads and in-page anchors.
    if (currentPageID && *currentPageID == *resolved.pageID) return allow;
    return {Decision::Kind::askWindow, *resolved.pageID};
}

} // namespace tarnwick
