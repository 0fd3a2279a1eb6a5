#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick {

// What an href or a preview path refers to (SiteRouteResolver::resolve).
struct ResolvedSiteResource {
    enum class Kind {
        localPage,          // a page of the site; `pageID` holds its id
        localAsset,         // a regular file inside the site folder that is not a page
        missingLocalRoute,  // a local path naming neither a page nor a file
        external,           // an address outside the site
        ignored,            // nothing to follow: empty, fragment- or query-only, script and data links
    };

    Kind kind;
    // The page id, the payload of `localPage`; absent for every other kind.
    std::optional<std::u16string> pageID;
    // The href passed in, trimmed; set for every kind.
    std::u16string requestPath;
    // localPage: the page's relative path; localAsset, missingLocalRoute: the normalized path
    // looked up; absent otherwise.
    std::optional<std::u16string> relativePath;
    // localPage: the page's file; localAsset: the file found; absent otherwise.
    std::optional<std::filesystem::path> fileURL;

    static ResolvedSiteResource localPage(std::u16string pageID, std::u16string requestPath,
                                          std::u16string relativePath, std::filesystem::path fileURL) {
        return {Kind::localPage, std::move(pageID), std::move(requestPath), std::move(relativePath), std::move(fileURL)};
    }
    static ResolvedSiteResource localAsset(std::u16string requestPath, std::u16string relativePath,
                                           std::filesystem::path fileURL) {
        return {Kind::localAsset, std::nullopt, std::move(requestPath), std::move(relativePath), std::move(fileURL)};
    }
    static ResolvedSiteResource missingLocalRoute(std::u16string requestPath, std::u16string relativePath) {
        return {Kind::missingLocalRoute, std::nullopt, std::move(requestPath), std::move(relativePath), std::nullopt};
    }
    static ResolvedSiteResource external(std::u16string requestPath) {
        return {Kind::external, std::nullopt, std::move(requestPath), std::nullopt, std::nullopt};
    }
    static ResolvedSiteResource ignored(std::u16string requestPath) {
        return {Kind::ignored, std::nullopt, std::move(requestPath), std::nullopt, std::nullopt};
    }

    // The page id of a `localPage` result, else nullopt.
    const std::optional<std::u16string>& localPageID() const { return pageID; }

    friend bool operator==(const ResolvedSiteResource&, const ResolvedSiteResource&) = default;
};

} // namespace tarnwick
