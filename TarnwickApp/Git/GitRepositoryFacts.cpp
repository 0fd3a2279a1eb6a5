/*
 * Keeps git's answers process-wide and confirms them later by reading the repository's own files
 * instead of running git. A folder's top level is keyed by the folder's link-free path; a file's
 * history is keyed by top level and repository path and tagged with the HEAD commit it was taken
 * under. Callers run git, store the answer with rememberTopLevel or rememberHistory, and later get
 * it back from topLevel or history only while the checks pass, with headCommit supplying the
 * commit to compare. One mutex guards both maps. Any answer that cannot be confirmed comes back as
 * nullopt, meaning git must be asked again.
 */
#include "TarnwickApp/Git/GitRepositoryFacts.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// topLevel copies its answer out under the lock and does the file-system checks after releasing
// it.
std::mutex factsLock;
std::map<std::string, std::string> topLevels;  // by the folder's path without links
struct KnownHistory {
    std::string commit;
    std::vector<GitHistoryEntry> history;
};
// One entry per (top level, path) pair; a newer commit overwrites the older entry.
std::map<std::pair<std::string, std::string>, KnownHistory> histories;

// Git's own variables point it at a repository of their choosing: nothing is assumed then.
bool gitIsDirectedElsewhere() {
    // A variable counts once it is set at all, even to an empty value, since only getenv's null
    // result is tested.
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_CEILING_DIRECTORIES"})
        if (std::getenv(name)) return true;
    return false;
}

std::optional<std::string> fileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// 40 or 64 lowercase hexadecimal digits; an uppercase digit or any other length fails.
bool isObjectName(std::string_view text) {
    return (text.size() == 40 || text.size() == 64) &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<fs::path> withoutLinks(const fs::path& folder) {
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    return real;
}

} // namespace

std::optional<std::string> GitRepositoryFacts::topLevel(const fs::path& folder) {
    if (gitIsDirectedElsewhere()) return std::nullopt;
    auto real = withoutLinks(folder);
    if (!real) return std::nullopt;
    std::string top;
    {
        std::lock_guard guard(factsLock);
        auto found = topLevels.find(real->string());
        if (found == topLevels.end()) return std::nullopt;
        top = found->second;
    }
    std::error_code ec;
    const fs::path topPath(top);
    // With folder /a/b/c and a stored top level /a, this checks /a/b/c/.git and /a/b/.git, then
    // stops at /a. If /a is not an ancestor, the walk reaches the root and returns nullopt.
    for (fs::path at = *real; at != topPath; at = at.parent_path()) {
        // Above the top level without passing it: the answer no longer fits this folder.
        if (at == at.parent_path() || fs::exists(at / ".git", ec) || ec) return std::nullopt;
    }
    if (!fs::exists(topPath / ".git", ec) || ec) return std::nullopt;
    return top;
}

void GitRepositoryFacts::rememberTopLevel(const fs::path& folder, const std::string& topLevel) {
    if (gitIsDirectedElsewhere()) return;
    auto real = withoutLinks(folder);
    if (!real) return;
    std::lock_guard guard(factsLock);
    topLevels[real->string()] = topLevel;
}

std::optional<std::string> GitRepositoryFacts::headCommit(const std::string& topLevel) {
    if (gitIsDirectedElsewhere()) return std::nullopt;
    // ".git" is the repository, or a file naming it (a linked work tree, a submodule).
    fs::path gitDir = fs::path(topLevel) / ".git";
    std::error_code ec;
    if (!fs::is_directory(gitDir, ec)) {
        auto link = fileText(gitDir);
        if (!link || !link->starts_with("gitdir: ")) return std::nullopt;
        // Drops the 8 characters of "gitdir: "; a relative name is resolved against the top level.
        fs::path named = firstLine(*link).substr(8);
        gitDir = named.is_absolute() ? named : fs::path(topLevel) / named;
    }
    // A linked work tree keeps its HEAD here and the branches in the common folder.
    fs::path common = gitDir;
    if (auto shared = fileText(gitDir / "commondir")) {
        fs::path named = firstLine(*shared);
        common = named.is_absolute() ? named : gitDir / named;
    }
    // Another reference store, or a shallow history that a fetch can lengthen under one commit.
    if (fs::exists(common / "reftable", ec) || ec || fs::exists(common / "shallow", ec) || ec) return std::nullopt;
    auto head = fileText(gitDir / "HEAD");
    if (!head) return std::nullopt;
    std::string line = firstLine(*head);
    // A detached HEAD holds the object name itself.
    if (isObjectName(line)) return line;
    if (!line.starts_with("ref: refs/")) return std::nullopt;
    // "ref: refs/heads/main" leaves "refs/heads/main". A name with ".." is refused so the lookup
    // stays inside the common folder.
    const std::string ref = line.substr(5);
    if (ref.find("..") != std::string::npos) return std::nullopt;
    // A loose reference comes before a packed one.
    if (auto loose = fileText(common / ref)) {
        std::string name = firstLine(*loose);
        return isObjectName(name) ? std::optional(name) : std::nullopt;
    }
    auto packed = fileText(common / "packed-refs");
    if (!packed) return std::nullopt;
    std::istringstream lines(*packed);
    // Each line is "<name> <ref>"; the header and "^" peeled lines fail the exact ref compare or
    // the object-name test.
    for (std::string entry; std::getline(lines, entry);) {
        const size_t blank = entry.find(' ');
        if (blank != std::string::npos && entry.compare(blank + 1, std::string::npos, ref) == 0 &&
            isObjectName(std::string_view(entry).substr(0, blank)))
            return entry.substr(0, blank);
    }
    return std::nullopt;
}

std::optional<std::vector<GitHistoryEntry>> GitRepositoryFacts::history(const std::string& topLevel,
                                                                        const std::string& path,
                                                                        const std::string& commit) {
    std::lock_guard guard(factsLock);
    auto found = histories.find({topLevel, path});
    // A stale entry stays in the map until rememberHistory replaces it.
    if (found == histories.end() || found->second.commit != commit) return std::nullopt;
    return found->second.history;
}

void GitRepositoryFacts::rememberHistory(const std::string& topLevel, const std::string& path,
                                         const std::string& commit, std::vector<GitHistoryEntry> history) {
    std::lock_guard guard(factsLock);
    histories[{topLevel, path}] = KnownHistory{commit, std::move(history)};
}

} // namespace tarnwick
