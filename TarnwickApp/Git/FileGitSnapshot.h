#pragma once
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One commit in a file's history.
struct GitHistoryEntry {
    std::string hash;    // abbreviated, as git prints it
    std::string subject;
    // Tells rows apart: the hash immediately followed by the subject.
    std::string id() const { return hash + subject; }
    friend bool operator==(const GitHistoryEntry&, const GitHistoryEntry&) = default;
};

// The Git state of one file of the site, for the Git details sheet.
struct FileGitSnapshot {
    struct FileState {
        // `ignored`: git's ignore rules exclude the file, so git neither tracks nor lists it.
        enum class Kind { unavailable, clean, modified, added, deleted, untracked, conflicted, ignored };
        Kind kind = Kind::clean;
        std::string message; // why, for `unavailable` only

        static FileState unavailable(std::string message) { return {Kind::unavailable, std::move(message)}; }
        static FileState of(Kind kind) { return {kind, {}}; }
        friend bool operator==(const FileState&, const FileState&) = default;
    };

    std::string workspaceRelativePath;  // the document's id, as the caller gave it
    std::string repoRelativePath;       // the path inside the repository
    FileState currentFileStatus;
    std::optional<std::string> currentStatusEntry; // the file's own short-status line
    std::vector<std::string> otherStatusEntries;   // the repository's other lines, in git's order
    std::vector<GitHistoryEntry> history;          // at most eight commits, newest first

    // Held while no file is selected: "No page selected.".
    static const FileGitSnapshot& noSelection();

    friend bool operator==(const FileGitSnapshot&, const FileGitSnapshot&) = default;
};

} // namespace tarnwick
