#include "TarnwickApp/Pages/NewPageWriter.h"

#include "TarnwickApp/Git/GitStatusService.h"
#include "TarnwickApp/Support/FileWriteQueue.h"
#include "TarnwickCore/Site/NewPagePath.h"
#include "TarnwickCore/Text/UTF8.h"

#include <expected>
#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

std::expected<void, std::u16string> NewPageWriter::write(const fs::path& root, const std::u16string& normalized,
                                                         const std::u16string& text) {
    auto standardizedRoot = fs::absolute(root).lexically_normal();
    auto target = (standardizedRoot / fs::path(u8(normalized))).lexically_normal();
    if (!isDescendant(target, standardizedRoot)) return std::unexpected(std::u16string(NewPagePath::outsideSiteMessage));
    // A symbolic link at the target, even one that leads nowhere, is an existing item: the
    // page must never be written through it.
    if (itemExists(target)) return std::unexpected(normalized + u" already exists.");
    std::error_code error;
    if (!fs::is_directory(target.parent_path(), error))
        return std::unexpected(u"Create the parent folder first, then add the page inside a Git-tracked folder.");

    auto folder = NewPagePath::parentPath(normalized);
    auto tracked = GitStatusService().trackedFolderStatus(root, u8(folder));
    switch (tracked.status) {
    case GitStatusService::TrackedFolderStatus::tracked: break;
    case GitStatusService::TrackedFolderStatus::untracked:
        return std::unexpected(u"Cannot create " + normalized + u" because " + (folder.empty() ? u"site root" : folder) +
                               u" is not a Git-tracked folder.");
    case GitStatusService::TrackedFolderStatus::notRepository:
        return std::unexpected(notInRepositoryMessage);
    case GitStatusService::TrackedFolderStatus::failure:
        return std::unexpected(tracked.message.empty() ? u"Git could not verify the target folder." : u16(tracked.message));
    }

    auto written = FileWriteQueue::shared().writeNow(target, text, root);
    if (!written) return std::unexpected(u16(written.error().description()));
    return {};
}

bool NewPageWriter::isDescendant(const fs::path& path, const fs::path& root) {
    // weakly_canonical resolves links on the longest existing prefix and keeps the rest as it
    // stands, so a page that does not exist yet is judged by the folders it would land in.
    auto resolved = [](const fs::path& p) {
        std::error_code error;
        auto canonical = fs::weakly_canonical(fs::absolute(p), error);
        auto text = (error ? fs::absolute(p).lexically_normal() : canonical.lexically_normal()).string();
        while (!text.empty() && text.front() == '/') text.erase(text.begin());
        while (!text.empty() && text.back() == '/') text.pop_back();
        return text;
    };
    auto child = resolved(path), parent = resolved(root);
    if (child == parent) return true;
    if (parent.empty()) return true;  // the root is "/" itself
    return child.size() > parent.size() && child.compare(0, parent.size(), parent) == 0 && child[parent.size()] == '/';
}

// Something is at the path, a symbolic link included even when it leads nowhere.
bool NewPageWriter::itemExists(const fs::path& path) {
    std::error_code error;
    auto status = fs::symlink_status(path, error);
    return !error && status.type() != fs::file_type::not_found;
}

} // namespace tarnwick
