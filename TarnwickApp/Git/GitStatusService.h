#pragma once
#include "TarnwickApp/Support/FileDiskRecord.h"
#include "TarnwickApp/Git/FileGitSnapshot.h"
#include "TarnwickApp/Git/GitStatusSnapshot.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

// A git operation that did not succeed; `message` may be empty (git said nothing).
struct GitFailure {
    std::string message;
    friend bool operator==(const GitFailure&, const GitFailure&) = default;
};

// `restored` carries the file's text as committed.
using GitFileRestoreResult = std::expected<std::u16string, GitFailure>;
using GitFileTrackingResult = std::expected<void, GitFailure>;

// The one place that asks git about the site: repository status, one file's status and
// history, whether a folder is tracked, adding and restoring one file. Make a value wherever one
// is needed: what it keeps (a folder's top level, a file's history at a commit) is process-wide
// and taken again only while the repository's files show it still holds. Every operation blocks until its git commands have run (they take
// the process-wide git lock) and never throws; failures come back inside the result.
class GitStatusService {
public:
    enum class TrackedFolderStatus { tracked, untracked, notRepository, failure };
    struct TrackedFolderAnswer {
        TrackedFolderStatus status = TrackedFolderStatus::untracked;
        std::string message; // git's trimmed error output, for `failure` only
        friend bool operator==(const TrackedFolderAnswer&, const TrackedFolderAnswer&) = default;
    };

    // The repository status of the folder.
    GitStatusSnapshot snapshot(const std::filesystem::path& rootURL) const;

    // The Git state of one file of the site. With `siteStatus`, also the site's repository status
    // (what `snapshot(rootURL)` gives) when the file's own status run can stand for it: git ran
    // in the site folder itself and answered; else that is left as it was.
    FileGitSnapshot fileSnapshot(const std::filesystem::path& rootURL, const std::filesystem::path& fileURL,
                                 const std::string& workspaceRelativePath,
                                 std::optional<GitStatusSnapshot>* siteStatus = nullptr) const;

    // Whether the folder lies in a Git work tree, asked of git now.
    bool isInsideRepository(const std::filesystem::path& rootURL) const;
    // Whether git tracks any file under the folder; "" or "/" is the site folder itself.
    TrackedFolderAnswer trackedFolderStatus(const std::filesystem::path& rootURL,
                                            const std::string& relativeFolderPath) const;

    // Adds exactly this one file to the index.
    GitFileTrackingResult addFileToTracking(const std::filesystem::path& rootURL,
                                            const std::filesystem::path& fileURL) const;

    // Makes the folder a repository of its own ("git init"); nothing is committed.
    GitFileTrackingResult startRepository(const std::filesystem::path& folder) const;

    // Replaces the file with the exact bytes it has in HEAD (which must be UTF-8 text),
    // through the application's ordered file writer; with a `record`, only while the file is
    // still what it saw (see FileWriteGuard).
    GitFileRestoreResult restoreFileFromHEAD(const std::filesystem::path& rootURL, const std::filesystem::path& fileURL,
                                             std::shared_ptr<FileDiskRecord> record = nullptr) const;

    // The file's path inside the repository whose top level is `repositoryRoot`: by the
    // paths as given, or else by their symlink-free forms (a site opened through a link).
    // Absent when the file does not lie under the top level either way.
    static std::optional<std::string> pathInsideRepository(const std::filesystem::path& fileURL,
                                                           const std::filesystem::path& repositoryRoot);

    // The state a short-status line stands for (never `clean` or `unavailable`).
    static FileGitSnapshot::FileState fileState(std::string_view entry);

    static constexpr const char* notInRepositoryMessage = "The opened site is not inside a Git repository.";
    static constexpr const char* outsideRepositoryMessage =
        "The selected file is not inside the Git repository of the opened site.";
    static constexpr const char* notUTF8Message = "The committed version of the selected file is not UTF-8 text.";

private:
    std::optional<std::string> repositoryRoot(const std::filesystem::path& rootURL) const;
    std::vector<GitHistoryEntry> fileHistory(const std::string& repoRootPath, const std::string& repoRelativePath) const;
};

} // namespace tarnwick
