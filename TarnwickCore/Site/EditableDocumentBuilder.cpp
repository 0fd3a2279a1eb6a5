/*
 * Builds the editor's document list: one document per site map page, sharing the map's record of
 * it, then, when asked, every js, jsx, ts, tsx or css file found by a recursive walk of the site's
 * "src" folder whose path no page already has. The walk skips hidden entries and tool output
 * folders, visits names in sorted order and stops at the first entry whose type cannot be read.
 * The finished list is stable-sorted by the collation's comparison of relative paths.
 */
#include "TarnwickCore/Site/EditableDocumentBuilder.h"

#include "TarnwickCore/Text/Collation.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace tarnwick {

namespace {

// Lets `unique_ptr` close the directory on every return, including an error returned from deep in
// the recursion.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Applies to files and folders alike; names starting with "." cover hidden entries as well as "."
// and "..".
bool isSkippedName(std::string_view name) {
    return name.empty() || name.front() == '.' || name == "node_modules" || name == "dist" || name == "build" ||
           name == "coverage";
}

// Lists the editable sources below `folder` (relative path `relative` inside the site).
std::optional<SiteFileError> walkSources(const std::filesystem::path& folder, const std::u16string& relative,
                                         const std::unordered_set<std::u16string>& existingPaths,
                                         std::vector<EditableDocument>& out) {
    // A folder that cannot be opened counts as empty, not as an error.
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return std::nullopt;
    // Entries in name order, so names that the list's order counts as equal (differing only
    // in letter case) always come out the same way.
    std::vector<std::pair<std::string, unsigned char>> entries;
    while (dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == ".." || isSkippedName(name)) continue;
        entries.emplace_back(name, entry->d_type);
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, entryType] : entries) {
        // A name that does not decode as UTF-8 is left out, since relative paths are kept as
        // UTF-16 text.
        auto decoded = UTF8::decode(name);
        if (!decoded) continue;
        unsigned char type = entryType;
        // Some file systems report no type, so it is read without following links; failing that
        // read is the only error the walk returns. Anything neither a folder nor a regular file is
        // treated as a link and skipped below, so links are never followed or listed.
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (fstatat(dirfd(dir.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                return SiteFileError{SiteFileError::Reason::unreadableItem, folder / name};
            }
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        std::u16string childRelative = relative + u"/" + *decoded;
        std::filesystem::path childURL = folder / name;
        if (type == DT_DIR) {
            // An error in any subfolder ends the whole walk.
            if (auto error = walkSources(childURL, childRelative, existingPaths, out)) return error;
            continue;
        }
        // A file whose relative path is already a page's stays that page's document, so no path
        // appears twice.
        if (type != DT_REG || existingPaths.contains(childRelative)) continue;
        // The last dot gives the extension, so "app.test.tsx" is checked as "tsx".
        auto dot = decoded->rfind(u'.');
        if (dot == std::u16string::npos || dot == 0) continue;
        if (!EditableDocumentBuilder::isEditableSourceExtension(std::u16string_view(*decoded).substr(dot + 1))) continue;
        // A source file's title is its relative path, such as "src/components/App.tsx".
        out.emplace_back(childRelative, childURL, childRelative, EditableDocumentKind::sourceFile);
    }
    return std::nullopt;
}

} // namespace

std::expected<std::vector<EditableDocument>, SiteFileError> EditableDocumentBuilder::build(
    const std::filesystem::path& rootURL, const SiteMap& siteMap, bool includeFrontendSource) const {
    std::vector<EditableDocument> documents;
    documents.reserve(siteMap.pages().size());
    // A page's document shares the map's texts of the page.
    for (const auto& page : siteMap.pages()) documents.emplace_back(page.record(), EditableDocumentKind::htmlPage);
    if (includeFrontendSource) {
        std::unordered_set<std::u16string> existing;
        for (const auto& document : documents) existing.insert(document.relativePath());
        auto sources = sourceDocuments(rootURL, existing);
        if (!sources) return std::unexpected(sources.error());
        for (auto& source : *sources) documents.push_back(std::move(source));
    }
    // Stable, so paths the collation counts as equal keep pages ahead of sources and sources in
    // walk order.
    std::stable_sort(documents.begin(), documents.end(), [](const EditableDocument& a, const EditableDocument& b) {
        return Collation::localizedStandardLess(a.relativePath(), b.relativePath());
    });
    return documents;
}

bool EditableDocumentBuilder::isEditableSourceExtension(std::u16string_view extension) {
    // Lowercased first, so "CSS" and "Tsx" count too.
    std::u16string lower = TextUtilities::lowercased(extension);
    return lower == u"js" || lower == u"jsx" || lower == u"ts" || lower == u"tsx" || lower == u"css";
}

std::expected<std::vector<EditableDocument>, SiteFileError> EditableDocumentBuilder::sourceDocuments(
    const std::filesystem::path& rootURL, const std::unordered_set<std::u16string>& existingPaths) {
    std::vector<EditableDocument> out;
    std::filesystem::path source = rootURL / "src";
    struct stat info {};
    // `stat` follows links, so "src" may be a link to a folder; a missing "src", or one that is
    // not a folder, gives an empty list rather than an error.
    if (::stat(source.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return out;
    // The walk starts from the relative path "src", so every source's path begins "src/".
    if (auto error = walkSources(source, u"src", existingPaths, out)) return std::unexpected(*error);
    return out;
}

} // namespace tarnwick
