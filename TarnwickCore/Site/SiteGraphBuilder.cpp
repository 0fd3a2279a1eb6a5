#include "TarnwickCore/Site/SiteGraphBuilder.h"

#include "TarnwickCore/Site/SitePathOrder.h"
#include "TarnwickCore/Site/SiteRouteResolver.h"
#include "TarnwickCore/Text/Collation.h"
#include "TarnwickCore/Text/Regex.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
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

std::u16string parentFolder(std::u16string_view relativePath) {
    auto parts = nonEmptyParts(relativePath);
    return parts.empty() ? std::u16string() : joined(parts, parts.size() - 1);
}

bool isPageExtension(std::string_view name) {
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

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Walks the folder below `relative`, appending the relative paths of pages. Folders that cannot
// be opened are passed over; an item whose type cannot be read ends the walk with an error.
std::optional<SiteFileError> walk(const std::filesystem::path& root, const std::u16string& relative,
                                  std::vector<std::u16string>& out) {
    std::filesystem::path folder = relative.empty() ? root : root / u8(relative);
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return std::nullopt;
    while (dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.' || name == "node_modules") continue;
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
            if (auto error = walk(root, childRelative, out)) return error;
        } else if (type == DT_REG && isPageExtension(name)) {
            out.push_back(std::move(childRelative));
        }
    }
    return std::nullopt;
}

std::expected<std::u16string, SiteFileError> readText(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(SiteFileError{SiteFileError::Reason::unreadableFile, path});
    std::string bytes;
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return std::unexpected(SiteFileError{SiteFileError::Reason::unreadableFile, path});
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    auto text = UTF8::decode(bytes);
    if (!text) return std::unexpected(SiteFileError{SiteFileError::Reason::notUTF8, path});
    return std::move(*text);
}

std::u16string capitalized(std::u16string_view word) {
    if (word.empty()) return {};
    size_t firstLength = (word[0] >= 0xD800 && word[0] <= 0xDBFF && word.size() > 1) ? 2 : 1;
    return TextUtilities::uppercased(word.substr(0, firstLength)) + TextUtilities::lowercased(word.substr(firstLength));
}

} // namespace

std::expected<SiteMap, SiteFileError> SiteGraphBuilder::build(const std::filesystem::path& rootURL) const {
    const std::filesystem::path root = standardizedRoot(rootURL);
    auto paths = discoverHTMLPages(root);
    if (!paths) return std::unexpected(paths.error());

    // One read per page: the title and the hrefs are taken from the same text.
    std::vector<SitePage> pages;
    std::vector<std::vector<std::u16string>> hrefsByPage;
    pages.reserve(paths->size());
    hrefsByPage.reserve(paths->size());
    for (auto& relativePath : *paths) {
        std::filesystem::path url = root / u8(relativePath);
        auto text = readText(url);
        if (!text) return std::unexpected(text.error());
        std::u16string title = titleFromHTML(*text).value_or(titleFromPath(relativePath));
        hrefsByPage.push_back(linkExtractor.hrefs(*text));
        pages.emplace_back(std::move(relativePath), std::move(url), std::move(title));
    }

    SiteRouteResolver resolver(root, pages);
    SiteMap::LinksByPageID links;
    links.reserve(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        std::vector<std::u16string> targets;
        std::unordered_set<std::u16string> seen;
        for (const auto& href : hrefsByPage[i]) {
            auto resolved = resolver.resolve(href, pages[i].relativePath());
            if (resolved.kind != ResolvedSiteResource::Kind::localPage) continue;
            if (seen.insert(*resolved.pageID).second) targets.push_back(std::move(*resolved.pageID));
        }
        links.emplace(pages[i].id(), std::move(targets));
    }

    PageTreeNode tree = buildPrimaryTree(pages);
    auto placedList = tree.flattenedPageIDs();
    std::unordered_set<std::u16string> placed(placedList.begin(), placedList.end());
    std::vector<SitePage> unplaced;
    for (const auto& page : pages) {
        if (!placed.contains(page.id())) unplaced.push_back(page);
    }
    return SiteMap(root, std::move(pages), std::move(tree), std::move(unplaced), std::move(links));
}

std::expected<std::vector<std::u16string>, SiteFileError> SiteGraphBuilder::discoverHTMLPages(
    const std::filesystem::path& root) {
    std::vector<std::u16string> out;
    if (auto error = walk(standardizedRoot(root), u"", out)) return std::unexpected(*error);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return SitePathOrder::less(a, b); });
    return out;
}

std::optional<std::u16string> SiteGraphBuilder::titleFromHTML(std::u16string_view html) {
    thread_local const Regex heading =
        Regex::literal(R"(<h1\b[^>]*>(.*?)</h1>)", Regex::caseInsensitive | Regex::dotMatchesLineSeparators);
    thread_local const Regex titleElement =
        Regex::literal(R"(<title\b[^>]*>(.*?)</title>)", Regex::caseInsensitive | Regex::dotMatchesLineSeparators);
    thread_local const Regex tag = Regex::literal(R"(<[^>]+>)");
    auto match = heading.firstMatch(html);
    if (!match) match = titleElement.firstMatch(html);
    if (!match) return std::nullopt;
    std::u16string text = tag.replacingMatches(match->text(html, 1), u"");
    for (size_t at = text.find(u"&amp;"); at != std::u16string::npos; at = text.find(u"&amp;", at + 1)) {
        text.replace(at, 5, u"&");
    }
    return std::u16string(TextUtilities::trimmingWhitespaceAndNewlines(text));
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

PageTreeNode SiteGraphBuilder::buildPrimaryTree(const std::vector<SitePage>& pages) {
    std::unordered_map<std::u16string, const SitePage*> pageByPath;
    pageByPath.reserve(pages.size());
    for (const auto& page : pages) pageByPath.emplace(page.relativePath(), &page);
    const SitePage* home = nullptr;
    if (auto index = pageByPath.find(u"index.html"); index != pageByPath.end()) {
        home = index->second;
    } else if (!pages.empty()) {
        home = &pages.front();
    }
    std::optional<std::u16string> homeID;
    if (home) homeID = home->id();
    return PageTreeNode(home ? home->title() : u"Site", homeID, childNodes(u"", pages, pageByPath, homeID));
}

std::vector<PageTreeNode> SiteGraphBuilder::childNodes(std::u16string_view folder, const std::vector<SitePage>& pages,
                                                       const std::unordered_map<std::u16string, const SitePage*>& pageByPath,
                                                       const std::optional<std::u16string>& excluding) {
    std::vector<PageTreeNode> nodes;
    for (const auto& subfolder : immediateChildFolders(folder, pages)) {
        const SitePage* index = nullptr;
        if (auto found = pageByPath.find(subfolder + u"/index.html"); found != pageByPath.end()) {
            index = found->second;
        } else if (auto found = pageByPath.find(subfolder + u"/index.htm"); found != pageByPath.end()) {
            index = found->second;
        }
        std::optional<std::u16string> indexID;
        if (index) indexID = index->id();
        nodes.emplace_back(index ? index->title() : titleFromPath(subfolder), indexID,
                           childNodes(subfolder, pages, pageByPath, indexID));
    }
    for (const auto& page : pages) {
        const auto& path = page.relativePath();
        if (parentFolder(path) != folder) continue;
        if (excluding && page.id() == *excluding) continue;
        if (path == u"index.html" || path == u"index.htm" || TextUtilities::hasSuffix(path, u"/index.html") ||
            TextUtilities::hasSuffix(path, u"/index.htm")) {
            continue;
        }
        nodes.emplace_back(page.title(), page.id());
    }
    std::stable_sort(nodes.begin(), nodes.end(), [](const PageTreeNode& a, const PageTreeNode& b) {
        return Collation::localizedStandardLess(a.title(), b.title());
    });
    return nodes;
}

std::vector<std::u16string> SiteGraphBuilder::immediateChildFolders(std::u16string_view folder,
                                                                    const std::vector<SitePage>& pages) {
    std::u16string prefix = folder.empty() ? std::u16string() : std::u16string(folder) + u"/";
    std::vector<std::u16string> out;
    std::unordered_set<std::u16string> seen;
    for (const auto& page : pages) {
        std::u16string_view path = page.relativePath();
        if (!TextUtilities::hasPrefix(path, prefix)) continue;
        auto parts = nonEmptyParts(path.substr(prefix.size()));
        if (parts.size() < 2) continue;
        std::u16string subfolder = prefix + std::u16string(parts.front());
        if (seen.insert(subfolder).second) out.push_back(std::move(subfolder));
    }
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return SitePathOrder::compareCodePoints(a, b) < 0; });
    return out;
}

} // namespace tarnwick
