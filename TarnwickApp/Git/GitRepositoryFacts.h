#pragma once
#include "TarnwickApp/Git/FileGitSnapshot.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// What git answered about a repository, kept process-wide for as long as the repository's own
// files show the answer still holds, so the refresh after each save need not ask again. Every
// check reads only a few small files; whatever it cannot tell for sure counts as changed.
class GitRepositoryFacts {
public:
    // The top level git found for `folder`, while no folder from `folder` up to it has gained a
    // ".git" of its own and the top level still has its own (git takes the nearest one upwards).
    static std::optional<std::string> topLevel(const std::filesystem::path& folder);
    static void rememberTopLevel(const std::filesystem::path& folder, const std::string& topLevel);

    // The commit HEAD names in the repository at `topLevel`, read from its files; absent when
    // they do not say plainly (an unborn branch, a reference store of another kind) or the
    // repository is shallow (a fetch can lengthen its history under the same commit).
    static std::optional<std::string> headCommit(const std::string& topLevel);

    // A file's history as git gave it while HEAD named `commit`: the same commit has the same
    // history.
    static std::optional<std::vector<GitHistoryEntry>> history(const std::string& topLevel, const std::string& path,
                                                               const std::string& commit);
    static void rememberHistory(const std::string& topLevel, const std::string& path, const std::string& commit,
                                std::vector<GitHistoryEntry> history);
};

} // namespace tarnwick
