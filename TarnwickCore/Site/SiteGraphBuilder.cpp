#include "TarnwickCore/Site/SiteGraphBuilder.h"

#include "TarnwickCore/Site/SitePathOrder.h"
#include "TarnwickCore/Site/SiteRouteResolver.h"
#include "TarnwickCore/Text/Collation.h"
#include "TarnwickCore/Site/PatternScan.h"
#include "TarnwickCore/Site/RegularFileReader.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <unordered_set>

namespace tarnwick {

namespace {

std::filesystem::path standardizedRoot(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
    return normal;
}

std::vector<std::u16string_view> nonEmptyParts(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    for (auto part : TextUtilities::split(path, u'/')) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

std::u16string joined(const std::vector<std::u16string_view>& parts, size_t count) {
    std::u16string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) out += u'/';
        out += parts[i];
    }
    return out;
}

// No leading, trailing or doubled "/": every path the scan makes. Such paths need no splitting.
bool isCleanPath(std::u16string_view path) {
    return path.empty() || (path.front() != u'/' && path.back() != u'/' && path.find(u"//") == std::u16string_view::npos);
}

// All parts but the last, joined with "/"; empty for a page at the top.
std::u16string parentFolder(std::u16string_view relativePath) {
    if (isCleanPath(relativePath)) {
        auto slash = relativePath.rfind(u'/');
        return std::u16string(slash == std::u16string_view::npos ? std::u16string_view() : relativePath.substr(0, slash));
    }
    auto parts = nonEmptyParts(relativePath);
    return parts.empty() ? std::u16string() : joined(parts, parts.size() - 1);
}

} // namespace

bool SiteGraphBuilder::isSkippedName(std::string_view name) {
    return name.empty() || name.front() == '.' || name == "node_modules";
}

bool SiteGraphBuilder::isPageName(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view ext = name.substr(dot + 1);
    auto equalsIgnoringCase = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return (x >= 'A' && x <= 'Z' ? x + 32 : x) == y;
               });
    };
    return equalsIgnoringCase(ext, "html") || equalsIgnoringCase(ext, "htm");
}

namespace {

// Pages between two progress reports: often enough for a count that moves, rarely enough to
// cost nothing.
constexpr size_t progressInterval = 256;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Walks the folder below `relative`, appending the relative paths of pages. Folders that cannot
// be opened are passed over; an item whose type cannot be read ends the walk with an error.
// Reports every so many pages; stops early once `observer` asks.
std::optional<SiteFileError> walk(const std::filesystem::path& root, const std::u16string& relative,
                                  std::vector<std::u16string>& out, const SiteGraphBuilder::Observer* observer) {
    std::filesystem::path folder = relative.empty() ? root : root / u8(relative);
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return std::nullopt;
    while (dirent* entry = readdir(dir.get())) {
        if (observer && observer->stop.stop_requested()) return std::nullopt;
        std::string_view name = entry->d_name;
        if (SiteGraphBuilder::isSkippedName(name)) continue;
        // A name that is not UTF-8 cannot be shown or served as a page.
        auto decoded = UTF8::decode(name);
        if (!decoded) continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                return SiteFileError{SiteFileError::Reason::unreadableItem, folder / std::string(name)};
            }
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        std::u16string childRelative = relative.empty() ? *decoded : relative + u"/" + *decoded;
        if (type == DT_DIR) {
            if (auto error = walk(root, childRelative, out, observer)) return error;
        } else if (type == DT_REG && SiteGraphBuilder::isPageName(name)) {
            out.push_back(std::move(childRelative));
            if (observer && observer->progress && out.size() % progressInterval == 0) observer->progress(out.size(), 0);
        }
    }
    return std::nullopt;
}

// What reading a page found.
enum class PageRead { text, unreadable, notAFile };

// What the scan takes of a page's bytes: a page larger than the scan's bound up to it, cut after
// its last complete tag, so neither a character nor a link is taken half.
std::string_view scannedPart(std::string_view bytes) {
    constexpr size_t bound = SiteGraphBuilder::scannedBytesPerPage;
    if (bytes.size() <= bound) return bytes;
    bytes = bytes.substr(0, bound);
    auto lastTagEnd = bytes.rfind('>');
    return bytes.substr(0, lastTagEnd != std::string_view::npos ? lastTagEnd + 1 : UTF8::completePrefixLength(bytes));
}

// Reads a page's bytes, checked to be UTF-8, into `bytes`, reused from page to page. A page
// larger than the scan's bound is read up to it and cut after its last complete tag, so neither
// a character nor a link is taken half. The walk found a file; what stands there now may be a
// pipe, a socket, a device or a link put in its place since: it is opened without waiting and
// without following a link, and not read.
PageRead readText(const std::filesystem::path& path, std::string& bytes) {
    RegularFileReader::FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
        // A link or a socket does not open at all.
        struct stat item {};
        return ::lstat(path.c_str(), &item) == 0 && !S_ISREG(item.st_mode) ? PageRead::notAFile : PageRead::unreadable;
    }
    bytes.clear();
    struct stat info {};
    if (fstat(file.get(), &info) != 0) return PageRead::unreadable;
    if (!S_ISREG(info.st_mode)) return PageRead::notAFile;
    size_t expected = info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
    constexpr size_t bound = SiteGraphBuilder::scannedBytesPerPage;
    // One byte past the bound tells a page of exactly the bound from a larger one.
    if (RegularFileReader::readPrefix(file.get(), expected, bound + 1, bytes) != 0) return PageRead::unreadable;
    bytes.resize(scannedPart(bytes).size());
    if (!PatternScan::isValidUTF8(bytes)) return PageRead::unreadable;
    return PageRead::text;
}

// What <NAME\b[^>]*>(.*?)CLOSE (case-insensitive, dot matching line breaks) captures at its
// first match. Every later start has its ">" no earlier, so when the first start with a
// ">" has no closing tag after it, no start has.
template <typename Char>
std::optional<std::basic_string_view<Char>> elementContent(std::basic_string_view<Char> html, std::string_view name,
                                                           std::string_view close) {
    using namespace PatternScan;
    constexpr size_t npos = std::basic_string_view<Char>::npos;
    for (size_t p = find(html, Char('<'), 0); p != npos; p = find(html, Char('<'), p + 1)) {
        if (!startsWithIgnoringASCIICase(html, p + 1, name) || !isWordBoundary(html, p + 1 + name.size())) continue;
        size_t open = find(html, Char('>'), p + 1 + name.size());
        if (open == npos) return std::nullopt;
        for (size_t c = find(html, Char('<'), open + 1); c != npos; c = find(html, Char('<'), c + 1)) {
            if (startsWithIgnoringASCIICase(html, c, close)) return html.substr(open + 1, c - open - 1);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Removes what <[^>]+> matches: a "<", at least one character that is not ">", then ">".
std::u16string strippingTags(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const size_t lastGreaterThan = text.rfind(u'>');
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == u'<' && lastGreaterThan != std::u16string_view::npos && i + 1 < lastGreaterThan &&
            text[i + 1] != u'>') {
            i = text.find(u'>', i + 1) + 1;
            continue;
        }
        out += text[i++];
    }
    return out;
}

std::u16string capitalized(std::u16string_view word) {
    if (word.empty()) return {};
    size_t firstLength = (word[0] >= 0xD800 && word[0] <= 0xDBFF && word.size() > 1) ? 2 : 1;
    return TextUtilities::uppercased(word.substr(0, firstLength)) + TextUtilities::lowercased(word.substr(firstLength));
}

} // namespace

std::expected<SiteMap, SiteFileError> SiteGraphBuilder::build(const std::filesystem::path& rootURL) const {
    return build(rootURL, Observer{});
}

std::expected<SiteMap, SiteFileError> SiteGraphBuilder::build(const std::filesystem::path& rootURL,
                                                              const Observer& observer) const {
    const std::filesystem::path root = standardizedRoot(rootURL);
    std::vector<std::u16string> found;
    if (auto error = walk(root, u"", found, &observer)) return std::unexpected(*error);
    if (observer.stop.stop_requested()) return SiteMap(root, {}, PageTreeNode(u"Site", std::nullopt, {}), {}, {});
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return SitePathOrder::less(a, b); });
    auto paths = &found;
    const size_t total = found.size();
    auto report = [&](size_t read) {
        if (observer.progress) observer.progress(total, read);
    };
    report(0);

    // One read per page: the title and the hrefs are taken from the same text.
    // Every page's title and hrefs, kept end to end in one text each until all pages are read:
    // the pages' records are made together afterwards, packed, rather than each between the
    // read's short-lived texts, whose freed gaps would stay taken for as long as the site is open.
    std::u16string titleText;
    std::vector<size_t> titleEnds;
    std::u16string hrefText;
    std::vector<std::pair<size_t, size_t>> hrefSpans;  // location and length in hrefText
    std::vector<size_t> firstHrefOfPage;
    titleEnds.reserve(paths->size());
    firstHrefOfPage.reserve(paths->size() + 1);
    // Titles and links are found in the UTF-8 bytes; only what they capture is converted.
    std::string bytes;
    size_t notFiles = 0;
    for (auto& relativePath : *paths) {
        const size_t read = titleEnds.size() + notFiles;
        if (read % progressInterval == 0) {
            if (observer.stop.stop_requested()) return SiteMap(root, {}, PageTreeNode(u"Site", std::nullopt, {}), {}, {});
            if (read) report(read);
        }
        std::filesystem::path url = root / u8(relativePath);
        // A page that cannot be read or is not UTF-8 is still listed, under the title its path
        // gives and without links: the editor says why it cannot open it when it is selected.
        // One that is no file any more is passed over, as the walk passes over such items.
        const PageRead result = readText(url, bytes);
        if (result == PageRead::notAFile) {
            relativePath.clear();
            ++notFiles;
            continue;
        }
        const bool readable = result == PageRead::text;
        std::optional<std::u16string> found;
        if (readable) found = titleFromHTML(std::string_view(bytes));
        titleText += found ? *found : titleFromPath(relativePath);
        titleEnds.push_back(titleText.size());
        firstHrefOfPage.push_back(hrefSpans.size());
        if (readable) {
            linkExtractor.forEachHref(bytes, [&](std::u16string_view href) {
                hrefSpans.emplace_back(hrefText.size(), href.size());
                hrefText.append(href);
            });
        }
    }
    std::string().swap(bytes);
    // Every page's file is the root with its relative path appended: the root's text is kept
    // once for all of them.
    const auto folder = std::make_shared<const std::string>(root.native());
    std::vector<SitePage> pages;
    pages.reserve(titleEnds.size());
    for (size_t i = 0, page = 0; i < paths->size(); ++i) {
        if ((*paths)[i].empty()) continue; // passed over above
        const size_t titleStart = page ? titleEnds[page - 1] : 0;
        // Copied, not moved: the walk's paths lie among its own freed texts.
        pages.emplace_back(SiteFileRecord(std::u16string((*paths)[i]), folder,
                                          titleText.substr(titleStart, titleEnds[page] - titleStart)));
        ++page;
    }
    std::vector<std::u16string>().swap(found);
    std::u16string().swap(titleText);
    std::vector<size_t>().swap(titleEnds);

    // Only links to pages are kept, so the file system is never asked about the others. The
    // route table made for this pass becomes the map's.
    SiteRouteResolver resolver(root, std::move(pages));
    const std::vector<SitePage>& lent = resolver.pages();  // the same list: relative paths are unique
    SiteMap::Links links;
    links.starts.reserve(lent.size() + 1);
    // The page each target was last linked from: a page linking to every other (a site map of
    // the whole site) keeps each target once without searching what it already links to.
    std::vector<uint32_t> lastLinkedFrom(lent.size(), std::numeric_limits<uint32_t>::max());
    for (size_t i = 0; i < lent.size(); ++i) {
        links.starts.push_back(static_cast<uint32_t>(links.targets.size()));
        const std::optional<std::u16string> from = lent[i].relativePath();
        const size_t end = i + 1 < firstHrefOfPage.size() ? firstHrefOfPage[i + 1] : hrefSpans.size();
        for (size_t h = firstHrefOfPage[i]; h < end; ++h) {
            auto id = resolver.localPageID(std::u16string_view(hrefText).substr(hrefSpans[h].first, hrefSpans[h].second), from);
            if (!id) continue;
            const auto target = static_cast<uint32_t>(resolver.page(*id) - lent.data());
            if (std::exchange(lastLinkedFrom[target], static_cast<uint32_t>(i)) != i) links.targets.push_back(target);
        }
    }
    std::vector<uint32_t>().swap(lastLinkedFrom);
    links.starts.push_back(static_cast<uint32_t>(links.targets.size()));
    links.targets.shrink_to_fit();
    // The hrefs are done with: freed before the tree is made, not held through it.
    std::u16string().swap(hrefText);
    std::vector<std::pair<size_t, size_t>>().swap(hrefSpans);
    std::vector<size_t>().swap(firstHrefOfPage);

    report(total);
    PageTreeNode tree = buildPrimaryTree(lent);
    // The ids of tree.flattenedPageIDs(), looked at in place rather than copied.
    std::unordered_set<std::u16string_view> placed;
    placed.reserve(lent.size());
    auto collect = [&placed](const PageTreeNode& node, const auto& self) -> void {
        if (auto id = node.pageID()) placed.insert(*id);
        for (const auto& child : node.children()) self(child, self);
    };
    collect(tree, collect);
    std::vector<SitePage> unplaced;
    for (const auto& page : lent) {
        if (!placed.contains(page.id())) unplaced.push_back(page);
    }
    return SiteMap(std::move(resolver), root, std::move(tree), std::move(unplaced), std::move(links));
}

std::optional<SiteMap> SiteGraphBuilder::withPageText(const SiteMap& map, std::u16string_view relativePath,
                                                     std::string_view bytes) const {
    const SiteRouteResolver& routes = map.routeResolver();
    const SitePage* before = routes.page(relativePath);
    if (!before) return std::nullopt;
    const std::vector<SitePage>& pages = map.pages();
    const auto position = static_cast<size_t>(before - pages.data());

    // As a scan reads the page: a text that is not UTF-8 gives the path's title and no links.
    bytes = scannedPart(bytes);
    const bool readable = PatternScan::isValidUTF8(bytes);
    std::optional<std::u16string> found;
    if (readable) found = titleFromHTML(bytes);
    std::u16string title = found ? std::move(*found) : titleFromPath(relativePath);
    std::vector<uint32_t> targets;
    if (readable) {
        const std::optional<std::u16string> from = before->relativePath();
        std::vector<bool> linked(pages.size());
        linkExtractor.forEachHref(bytes, [&](std::u16string_view href) {
            auto id = routes.localPageID(href, from);
            if (!id) return;
            const auto target = static_cast<uint32_t>(routes.page(*id) - pages.data());
            if (!linked[target]) targets.push_back(target);
            linked[target] = true;
        });
    }
    const auto linkedBefore = map.linkedPages(position);
    if (title == before->title() && std::ranges::equal(targets, linkedBefore)) return std::nullopt;

    const SitePage page(SiteFileRecord(before->relativePath(), before->url(), std::move(title)));
    std::vector<SitePage> changed = pages;
    changed[position] = page;
    SiteMap::Links links;
    links.starts.reserve(pages.size() + 1);
    for (size_t i = 0; i < pages.size(); ++i) {
        links.starts.push_back(static_cast<uint32_t>(links.targets.size()));
        const auto own = i == position ? std::span<const uint32_t>(targets) : map.linkedPages(i);
        links.targets.insert(links.targets.end(), own.begin(), own.end());
    }
    links.starts.push_back(static_cast<uint32_t>(links.targets.size()));
    // Which pages the tree places does not change with a title; where they stand may.
    std::vector<SitePage> unplaced = map.unplacedPages();
    for (auto& other : unplaced)
        if (other.id() == page.id()) other = page;
    SiteRouteResolver resolver(map.rootURL(), std::move(changed));
    PageTreeNode tree = buildPrimaryTree(resolver.pages());
    return SiteMap(std::move(resolver), map.rootURL(), std::move(tree), std::move(unplaced), std::move(links));
}

std::expected<std::vector<std::u16string>, SiteFileError> SiteGraphBuilder::discoverHTMLPages(
    const std::filesystem::path& root) {
    std::vector<std::u16string> out;
    if (auto error = walk(standardizedRoot(root), u"", out, nullptr)) return std::unexpected(*error);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return SitePathOrder::less(a, b); });
    return out;
}

namespace {

// Tags stripped, "&amp;" decoded, trimmed: the title from an element's content.
std::u16string titleText(std::u16string_view content) {
    std::u16string text = strippingTags(content);
    for (size_t at = text.find(u"&amp;"); at != std::u16string::npos; at = text.find(u"&amp;", at + 1)) {
        text.replace(at, 5, u"&");
    }
    return std::u16string(TextUtilities::trimmingWhitespaceAndNewlines(text));
}

} // namespace

std::optional<std::u16string> SiteGraphBuilder::titleFromHTML(std::u16string_view html) {
    auto content = elementContent(html, "h1", "</h1>");
    if (!content) content = elementContent(html, "title", "</title>");
    if (!content) return std::nullopt;
    return titleText(*content);
}

std::optional<std::u16string> SiteGraphBuilder::titleFromHTML(std::string_view utf8Html) {
    auto content = elementContent(utf8Html, "h1", "</h1>");
    if (!content) content = elementContent(utf8Html, "title", "</title>");
    if (!content) return std::nullopt;
    return titleText(u16(*content));
}

std::u16string SiteGraphBuilder::titleFromPath(std::u16string_view relativePath) {
    if (relativePath == u"index.html") return u"Home";
    auto parts = nonEmptyParts(relativePath);
    std::u16string base;
    if (parts.size() >= 2 && parts.back() == u"index.html") {
        base = parts[parts.size() - 2];
    } else {
        auto slash = relativePath.rfind(u'/');
        std::u16string_view last = slash == std::u16string_view::npos ? relativePath : relativePath.substr(slash + 1);
        auto dot = last.rfind(u'.');
        if (dot != std::u16string_view::npos && dot > 0) last = last.substr(0, dot);
        base = last;
    }
    std::replace(base.begin(), base.end(), u'-', u' ');
    std::replace(base.begin(), base.end(), u'_', u' ');
    std::u16string out;
    for (auto word : TextUtilities::split(base, u' ')) {
        if (word.empty()) continue;
        if (!out.empty()) out += u' ';
        out += capitalized(word);
    }
    return out;
}

namespace {

// The folders of a page list, made in one pass: the pages directly in each folder (in page
// order) and each folder's subfolders (in code-point order). A folder is listed exactly when
// some page lies below it.
struct FolderIndex {
    std::unordered_map<std::u16string_view, const SitePage*> pageByPath;
    std::unordered_map<std::u16string, std::vector<const SitePage*>> pagesInFolder;
    std::unordered_map<std::u16string, std::vector<std::u16string>> subfolders;

    explicit FolderIndex(const std::vector<SitePage>& pages) {
        pageByPath.reserve(pages.size());
        for (const auto& page : pages) {
            pageByPath.emplace(page.relativePath(), &page);
            std::u16string folder = parentFolder(page.relativePath());
            pagesInFolder[folder].push_back(&page);
            // Register the folder with its parent, and so on up, until a known one.
            while (!folder.empty()) {
                auto slash = folder.rfind(u'/');
                std::u16string parent = slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash);
                auto& list = subfolders[parent];
                if (std::find(list.begin(), list.end(), folder) != list.end()) break;
                list.push_back(folder);
                folder = std::move(parent);
            }
        }
        for (auto& [folder, list] : subfolders) {
            std::sort(list.begin(), list.end(),
                      [](const auto& a, const auto& b) { return SitePathOrder::compareCodePoints(a, b) < 0; });
        }
    }

    const SitePage* page(std::u16string_view path) const {
        auto found = pageByPath.find(path);
        return found == pageByPath.end() ? nullptr : found->second;
    }
};

bool isIndexPath(std::u16string_view path) {
    return path == u"index.html" || path == u"index.htm" || TextUtilities::hasSuffix(path, u"/index.html") ||
           TextUtilities::hasSuffix(path, u"/index.htm");
}

std::vector<PageTreeNode> childNodes(const std::u16string& folder, const FolderIndex& index, const SitePage* excluding) {
    std::vector<PageTreeNode> nodes;
    if (auto subfolders = index.subfolders.find(folder); subfolders != index.subfolders.end()) {
        for (const auto& subfolder : subfolders->second) {
            const SitePage* indexPage = index.page(subfolder + u"/index.html");
            if (!indexPage) indexPage = index.page(subfolder + u"/index.htm");
            if (indexPage)
                nodes.emplace_back(*indexPage, childNodes(subfolder, index, indexPage));
            else
                nodes.emplace_back(SiteGraphBuilder::titleFromPath(subfolder), std::nullopt,
                                   childNodes(subfolder, index, nullptr));
        }
    }
    if (auto pages = index.pagesInFolder.find(folder); pages != index.pagesInFolder.end()) {
        for (const SitePage* page : pages->second) {
            if ((excluding && page->id() == excluding->id()) || isIndexPath(page->relativePath())) continue;
            nodes.emplace_back(*page);
        }
    }
    // Stable, so folders stay before pages and each group in path order among equal titles.
    std::stable_sort(nodes.begin(), nodes.end(), [](const PageTreeNode& a, const PageTreeNode& b) {
        return Collation::localizedStandardLess(a.title(), b.title());
    });
    return nodes;
}

} // namespace

PageTreeNode SiteGraphBuilder::buildPrimaryTree(const std::vector<SitePage>& pages) {
    FolderIndex index(pages);
    const SitePage* home = index.page(u"index.html");
    if (!home && !pages.empty()) home = &pages.front();
    if (!home) return PageTreeNode(u"Site", std::nullopt, childNodes(u"", index, nullptr));
    return PageTreeNode(*home, childNodes(u"", index, home));
}

} // namespace tarnwick
