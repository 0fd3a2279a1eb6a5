#pragma once
#include "TarnwickCore/Site/HTMLLinkExtractor.h"
#include "TarnwickCore/Site/SiteFileError.h"
#include "TarnwickCore/Site/SiteMap.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// Turns a site folder into a SiteMap: the pages with titles, the links between them, the
// primary page tree and the pages it does not place. Keeps nothing between scans.
struct SiteGraphBuilder {
    HTMLLinkExtractor linkExtractor;

    // A page larger than this gives the site map its title and links from its first so many
    // bytes only, so opening a site costs no more for a huge page than for one of this size.
    // The same size as the largest page the editor edits: beyond it a page opens read-only.
    static constexpr size_t scannedBytesPerPage = size_t(10) << 20;

    SiteGraphBuilder() = default;
    explicit SiteGraphBuilder(HTMLLinkExtractor linkExtractor) : linkExtractor(linkExtractor) {}

    // Fails when an item's type cannot be read. A page that cannot be read or is not UTF-8 (in
    // the part that is scanned) is listed with the title its path gives and no links.
    // A root that is missing or no folder gives a map without pages.
    std::expected<SiteMap, SiteFileError> build(const std::filesystem::path& rootURL) const;

    // What a scan on a worker tells its caller and hears from it.
    struct Observer {
        // Called from time to time, on the scanning thread: the pages found so far while the
        // folder is walked (`read` 0), then the pages found and read so far; once more at the
        // end with all of them.
        std::function<void(size_t found, size_t read)> progress;
        // Once stop is requested the scan ends early; what it returns then is incomplete.
        std::stop_token stop;
    };
    std::expected<SiteMap, SiteFileError> build(const std::filesystem::path& rootURL, const Observer& observer) const;

    // The map with one page's title and links taken again from the page's text (its file's bytes,
    // bounded and checked as a scan reads them): the map a scan that read this text would give.
    // None when the map lists no such page, or when the page's title and links stay as they were.
    // The rest of the map is not read again; its tree is made again, so the page's new title
    // stands where a scan would put it.
    std::optional<SiteMap> withPageText(const SiteMap& map, std::u16string_view relativePath,
                                        std::string_view bytes) const;

    // A name the scan passes over with everything below it: a hidden one ("." first) or
    // node_modules. Whatever else follows the folder as the scan sees it uses the same rule.
    static bool isSkippedName(std::string_view name);
    // A page's file name: its extension is "html" or "htm", in any letter case.
    static bool isPageName(std::string_view name);

    // The steps of a scan, public for their tests.
    static std::expected<std::vector<std::u16string>, SiteFileError> discoverHTMLPages(const std::filesystem::path& root);
    // The page's first h1, else its title element, tags stripped and "&amp;" decoded; nullopt
    // when the text has neither.
    static std::optional<std::u16string> titleFromHTML(std::u16string_view html);
    // The same over valid UTF-8.
    static std::optional<std::u16string> titleFromHTML(std::string_view utf8Html);
    static std::u16string titleFromPath(std::u16string_view relativePath);
    // The home page (index.html, else the first page) as the root; below it every folder that
    // holds pages, as its index page or as a node without page, and every other page as a leaf,
    // each level in the order of a file browser by title.
    static PageTreeNode buildPrimaryTree(const std::vector<SitePage>& pages);
};

} // namespace tarnwick
