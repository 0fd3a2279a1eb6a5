#include "TarnwickApp/Git/GitStatusService.h"

#include "TarnwickApp/Git/GitCommandRunner.h"
#include "TarnwickApp/Git/GitRepositoryFacts.h"
#include "TarnwickApp/Git/GitStatusEntry.h"
#include "TarnwickApp/Support/FileWriteQueue.h"
#include "TarnwickCore/Text/UTF8.h"

#include <algorithm>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

std::string trimSlashes(std::string text) {
    size_t start = text.find_first_not_of('/');
    if (start == std::string::npos) return {};
    size_t end = text.find_last_not_of('/');
    return text.substr(start, end - start + 1);
}

std::string standardized(const fs::path& path) { return trimSlashes(path.lexically_normal().string()); }

std::optional<std::string> pathBelow(const std::string& file, const std::string& root) {
    if (file.size() > root.size() + 1 && file.compare(0, root.size(), root) == 0 && file[root.size()] == '/') {
        return file.substr(root.size() + 1);
    }
    // A repository at the file-system root: every absolute path lies below it.
    if (root.empty() && !file.empty()) return file;
    return std::nullopt;
}

// The repository's status as git gives it to programs: every path as the file is named, relative
// to the top level wherever git runs, where the short status quotes a name with a blank or a
// letter beyond ASCII ("\303\244") and names paths from the folder it runs in.
GitCommandResult runStatus(const std::string& folder, const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments{"-C", folder, "status", "--porcelain=v1", "-z"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return GitCommandRunner::run(arguments, GitCommandRunner::Output::bytes);
}

} // namespace

GitStatusSnapshot GitStatusService::snapshot(const fs::path& rootURL) const {
    const std::string root = rootURL.string();
    // The status runs first: it runs after every save, and in a repository it is all there is
    // to run. Only when it fails does git say whether the folder lies in a work tree at all.
    GitCommandResult status = runStatus(root);
    if (status.terminationStatus != 0) {
        if (GitCommandRunner::run({"-C", root, "rev-parse", "--is-inside-work-tree"}).terminationStatus != 0) {
            return GitStatusSnapshot::notRepository();
        }
        return GitStatusSnapshot::unavailable(GitOutput::trimmed(status.standardError));
    }
    auto entries = GitStatusEntry::parse(status.standardOutput);
    if (entries.empty()) return GitStatusSnapshot::clean();
    return GitStatusSnapshot::dirty(statusLines(entries));
}

std::optional<std::string> GitStatusService::repositoryRoot(const fs::path& rootURL) const {
    if (auto known = GitRepositoryFacts::topLevel(rootURL)) return known;
    // The path's bytes as they are: a folder's name need not be UTF-8.
    GitCommandResult result = GitCommandRunner::run({"-C", rootURL.string(), "rev-parse", "--show-toplevel"},
                                                    GitCommandRunner::Output::bytes);
    if (result.terminationStatus != 0) return std::nullopt;
    // Only the line break git ends its answer with: blanks that end a folder's name belong to
    // the path. Without a path, "-C" would leave git in the process's own folder, so there is
    // no repository to work in.
    std::string root = result.standardOutput;
    if (!root.empty() && root.back() == '\n') root.pop_back();
    if (root.empty()) return std::nullopt;
    GitRepositoryFacts::rememberTopLevel(rootURL, root);
    return root;
}

std::optional<std::string> GitStatusService::pathInsideRepository(const fs::path& fileURL,
                                                                  const fs::path& repositoryRoot) {
    if (auto lexical = pathBelow(standardized(fileURL), standardized(repositoryRoot))) return lexical;
    // The same places without symbolic links. The file's own name is kept as it is: git
    // tracks a link as a link, so a page that is a link must not turn into its target.
    std::error_code ec;
    fs::path absoluteFile = fs::absolute(fileURL, ec).lexically_normal();
    if (ec || absoluteFile.filename().empty()) return std::nullopt;
    fs::path realFolder = fs::weakly_canonical(absoluteFile.parent_path(), ec);
    if (ec) return std::nullopt;
    fs::path realRoot = fs::weakly_canonical(repositoryRoot, ec);
    if (ec) return std::nullopt;
    return pathBelow(standardized(realFolder / absoluteFile.filename()), standardized(realRoot));
}

FileGitSnapshot::FileState GitStatusService::fileState(std::string_view entry) {
    std::string_view letters = entry.substr(0, 2);
    using Kind = FileGitSnapshot::FileState::Kind;
    auto holds = [&](char c) { return letters.find(c) != std::string_view::npos; };
    if (holds('!')) return FileGitSnapshot::FileState::of(Kind::ignored);
    if (holds('U')) return FileGitSnapshot::FileState::of(Kind::conflicted);
    if (holds('?')) return FileGitSnapshot::FileState::of(Kind::untracked);
    if (holds('A')) return FileGitSnapshot::FileState::of(Kind::added);
    if (holds('D')) return FileGitSnapshot::FileState::of(Kind::deleted);
    return FileGitSnapshot::FileState::of(Kind::modified);
}

std::vector<GitHistoryEntry> GitStatusService::fileHistory(const std::string& repoRootPath,
                                                           const std::string& repoRelativePath) const {
    // Read before git runs: a commit made meanwhile leaves the history under the older commit,
    // where it is never taken again.
    auto head = GitRepositoryFacts::headCommit(repoRootPath);
    if (head) {
        if (auto known = GitRepositoryFacts::history(repoRootPath, repoRelativePath, *head)) return std::move(*known);
    }
    GitCommandResult log = GitCommandRunner::run(
        {"-C", repoRootPath, "log", "--max-count=8", "--pretty=format:%h%x09%s", "--", repoRelativePath});
    std::vector<GitHistoryEntry> history;
    if (log.terminationStatus != 0) return history;
    for (const auto& line : GitOutput::lines(log.standardOutput)) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) continue;
        history.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    if (head) GitRepositoryFacts::rememberHistory(repoRootPath, repoRelativePath, *head, history);
    return history;
}

FileGitSnapshot GitStatusService::fileSnapshot(const fs::path& rootURL, const fs::path& fileURL,
                                               const std::string& workspaceRelativePath,
                                               std::optional<GitStatusSnapshot>* siteStatus) const {
    FileGitSnapshot snapshot;
    snapshot.workspaceRelativePath = workspaceRelativePath;
    auto root = repositoryRoot(rootURL);
    if (!root) {
        snapshot.repoRelativePath = workspaceRelativePath;
        snapshot.currentFileStatus = FileGitSnapshot::FileState::unavailable(notInRepositoryMessage);
        return snapshot;
    }
    // Outside the top level even without links, the file name is the best guess left; this
    // only reads, so a wrong guess shows a wrong state but changes nothing.
    snapshot.repoRelativePath = pathInsideRepository(fileURL, *root).value_or(fileURL.filename().string());
    const std::string& repoRel = snapshot.repoRelativePath;

    GitCommandResult whole = runStatus(*root);
    auto wholeEntries = GitStatusEntry::parse(whole.standardOutput);
    // A page being edited is modified: the repository's list names it in an entry of its own, the
    // one git gives for the file alone, and no second status is needed after each save.
    if (whole.terminationStatus == 0) {
        auto own = std::ranges::find_if(wholeEntries, [&](const GitStatusEntry& entry) {
            return entry.path == repoRel && !entry.originalPath;
        });
        if (own != wholeEntries.end()) snapshot.currentStatusEntry = own->line();
        // Only from the site folder itself is this what the site's own status run would give.
        std::error_code ec;
        if (siteStatus && fs::equivalent(rootURL, *root, ec) && !ec)
            *siteStatus = wholeEntries.empty() ? GitStatusSnapshot::clean()
                                               : GitStatusSnapshot::dirty(statusLines(wholeEntries));
    }
    if (!snapshot.currentStatusEntry) {
        // Not listed alone (clean, ignored, one side of a rename, inside an untracked folder),
        // the file's own status says which. With the ignored files: without them an ignored page
        // would print nothing and read as clean, as if git kept it.
        GitCommandResult own = runStatus(*root, {"--ignored", "--", repoRel});
        if (own.terminationStatus != 0) {
            snapshot.currentFileStatus = FileGitSnapshot::FileState::unavailable(GitOutput::trimmed(own.standardError));
            return snapshot;
        }
        auto ownEntries = GitStatusEntry::parse(own.standardOutput);
        if (!ownEntries.empty()) snapshot.currentStatusEntry = ownEntries.front().line();
    }
    for (const auto& entry : wholeEntries) {
        if (!entry.names(repoRel)) snapshot.otherStatusEntries.push_back(entry.line());
    }
    snapshot.history = fileHistory(*root, repoRel);
    snapshot.currentFileStatus = snapshot.currentStatusEntry ? fileState(*snapshot.currentStatusEntry)
                                                             : FileGitSnapshot::FileState::of(
                                                                   FileGitSnapshot::FileState::Kind::clean);
    return snapshot;
}

bool GitStatusService::isInsideRepository(const fs::path& rootURL) const {
    return GitCommandRunner::run({"-C", rootURL.string(), "rev-parse", "--is-inside-work-tree"}).terminationStatus == 0;
}

GitStatusService::TrackedFolderAnswer GitStatusService::trackedFolderStatus(const fs::path& rootURL,
                                                                            const std::string& relativeFolderPath) const {
    const std::string root = rootURL.string();
    if (!isInsideRepository(rootURL)) return {TrackedFolderStatus::notRepository, {}};
    std::string folder;
    size_t start = 0;
    while (start <= relativeFolderPath.size()) {
        size_t slash = relativeFolderPath.find('/', start);
        if (slash == std::string::npos) slash = relativeFolderPath.size();
        if (slash > start) {
            if (!folder.empty()) folder += '/';
            folder += relativeFolderPath.substr(start, slash - start);
        }
        start = slash + 1;
    }
    folder = folder.empty() ? "." : folder + "/";
    GitCommandResult files = GitCommandRunner::run({"-C", root, "ls-files", "--", folder});
    if (files.terminationStatus != 0) return {TrackedFolderStatus::failure, GitOutput::trimmed(files.standardError)};
    if (GitOutput::trimmed(files.standardOutput).empty()) return {TrackedFolderStatus::untracked, {}};
    return {TrackedFolderStatus::tracked, {}};
}

GitFileTrackingResult GitStatusService::addFileToTracking(const fs::path& rootURL, const fs::path& fileURL) const {
    auto root = repositoryRoot(rootURL);
    if (!root) return std::unexpected(GitFailure{notInRepositoryMessage});
    // Never fall back to the bare file name here: it could stage another file.
    auto repoRel = pathInsideRepository(fileURL, *root);
    if (!repoRel) return std::unexpected(GitFailure{outsideRepositoryMessage});
    GitCommandResult add = GitCommandRunner::run({"-C", *root, "add", "--", *repoRel});
    if (add.terminationStatus != 0) return std::unexpected(GitFailure{GitOutput::trimmed(add.standardError)});
    return {};
}

GitFileTrackingResult GitStatusService::startRepository(const fs::path& folder) const {
    GitCommandResult init = GitCommandRunner::run({"-C", folder.string(), "init", "-q"});
    if (init.terminationStatus != 0) return std::unexpected(GitFailure{GitOutput::trimmed(init.standardError)});
    return {};
}

GitFileRestoreResult GitStatusService::restoreFileFromHEAD(const fs::path& rootURL, const fs::path& fileURL,
                                                          std::shared_ptr<FileDiskRecord> record) const {
    auto root = repositoryRoot(rootURL);
    if (!root) return std::unexpected(GitFailure{notInRepositoryMessage});
    auto repoRel = pathInsideRepository(fileURL, *root);
    if (!repoRel) return std::unexpected(GitFailure{outsideRepositoryMessage});
    // "HEAD:<path>" names a revision and a path together, so it takes no "--".
    GitCommandResult show = GitCommandRunner::run({"-C", *root, "show", "HEAD:" + *repoRel});
    if (show.terminationStatus != 0) return std::unexpected(GitFailure{GitOutput::trimmed(show.standardError)});
    if (!show.standardOutputIsUTF8) return std::unexpected(GitFailure{notUTF8Message});
    auto text = UTF8::decode(show.standardOutput);
    if (!text) return std::unexpected(GitFailure{notUTF8Message});
    // The committed bytes exactly, not a re-encoding of the decoded text.
    // Restoring is how a deleted file comes back, whether or not the window has seen it go.
    auto written = FileWriteQueue::shared().writeBytesNow(fileURL, show.standardOutput, rootURL,
                                                          FileWriteGuard{.record = std::move(record),
                                                                         .text = SharedText(*text),
                                                                         .mayRecreate = true});
    if (!written) return std::unexpected(GitFailure{written.error().description()});
    return std::move(*text);
}

} // namespace tarnwick
