#include "TarnwickApp/Document/PageFileSearch.h"

namespace tarnwick {

bool PageFileSearch::nameLostFile(const std::optional<FileStamp>& now, const FileStamp& seen) {
    return !now || now->device != seen.device || now->inode != seen.inode || now->link != seen.link;
}

bool PageFileSearch::holdsFile(const std::filesystem::path& file, const FileStamp& seen) {
    // Every fact the stamp keeps, the link included: the name must be the file's own.
    const auto now = FileStamp::ofPath(file);
    return now && now->link == 0 && *now == seen;
}

std::optional<std::u16string> PageFileSearch::find(const std::vector<EditableDocument>& listed, std::u16string_view ownPath,
                                                   const FileStamp& seen) {
    // A page the window opened through a link has no file of its own to follow.
    if (seen.link != 0) return std::nullopt;
    for (const auto& document : listed) {
        if (document.relativePath() == ownPath) continue;
        if (holdsFile(document.url(), seen)) return document.relativePath();
    }
    return std::nullopt;
}

} // namespace tarnwick
