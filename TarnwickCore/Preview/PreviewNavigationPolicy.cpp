#include "TarnwickCore/Preview/PreviewNavigationPolicy.h"

#include "TarnwickCore/Preview/SitePreviewURL.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Site/SiteRouteResolver.h"
#include "TarnwickCore/Text/URL.h"
#include "TarnwickCore/Text/UTF8.h"

#include <filesystem>

namespace tarnwick {

namespace {

// An HTML file inside the site that the site's list does not hold: one a scan would list now (a
// regular file, every folder on the way visited) is a page made since; any other stays unlisted.
PreviewNavigationPolicy::Decision unlistedPage(const std::filesystem::path& root, const std::u16string& relativePath) {
    using Kind = PreviewNavigationPolicy::Decision::Kind;
    const std::string path = UTF8::encode(relativePath);
    const auto slash = path.rfind('/');
    if (!SiteGraphBuilder::isPageName(slash == std::string::npos ? path : path.substr(slash + 1))) return {};
    bool listable = true;
    for (const auto& part : std::filesystem::path(path)) listable = listable && !SiteGraphBuilder::isSkippedName(part.string());
    // Links are not followed by the scan: neither the page nor a folder on its way may be one.
    std::error_code error;
    std::filesystem::path walked = root;
    for (const auto& part : std::filesystem::path(path)) {
        walked /= part;
        if (!listable) break;
        auto status = std::filesystem::symlink_status(walked, error);
        listable = !error && !std::filesystem::is_symlink(status);
    }
    listable = listable && std::filesystem::is_regular_file(std::filesystem::symlink_status(walked, error));
    return {listable ? Kind::askWindowToList : Kind::allowUneditable, relativePath};
}

} // namespace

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
    if (resolved.kind == ResolvedSiteResource::Kind::localAsset && resolved.relativePath)
        return unlistedPage(resolver->rootURL(), *resolved.relativePath);
    if (resolved.kind != ResolvedSiteResource::Kind::localPage || !resolved.pageID) return allow;
    // The current page itself: the preview's own loads, reloads and in-page anchors.
    if (currentPageID && *currentPageID == *resolved.pageID) return allow;
    return {Decision::Kind::askWindow, *resolved.pageID};
}

} // namespace tarnwick
