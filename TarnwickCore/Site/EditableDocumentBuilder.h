#pragma once
#include "TarnwickCore/Site/EditableDocument.h"
#include "TarnwickCore/Site/SiteFileError.h"
#include "TarnwickCore/Site/SiteMap.h"

#include <expected>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarnwick {

// Turns a site map into the workspace's document list: every page and, in a frontend project,
// the script and style sources under "src", all ordered by relative path as a file browser
// orders names.
struct EditableDocumentBuilder {
    // Fails only while listing "src" (an entry whose type cannot be read).
    std::expected<std::vector<EditableDocument>, SiteFileError> build(const std::filesystem::path& rootURL,
                                                                      const SiteMap& siteMap,
                                                                      bool includeFrontendSource) const;

    // js, jsx, ts, tsx, css in any letter case; `extension` without its dot.
    static bool isEditableSourceExtension(std::u16string_view extension);

private:
    static std::expected<std::vector<EditableDocument>, SiteFileError> sourceDocuments(
        const std::filesystem::path& rootURL, const std::unordered_set<std::u16string>& existingPaths);
};

} // namespace tarnwick
