/*
 * Finds node and npm. toolFolders lists the candidate folders: version-manager entries of the
 * search path first, then three fixed system folders, then the home .local/bin. current tries each
 * folder in that order for each tool and takes the first executable regular file. The executable
 * test is a parameter; the overload without arguments uses stat and access with the process's PATH
 * and HOME.
 */
#include "TarnwickCore/Frontend/FrontendToolAvailability.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

bool isExecutableFileOnDisk(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to an executable regular file counts; access checks execute
    // permission for the process's real IDs.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

// Folders of Node version managers: where the manager puts the node and npm it selected.
bool isVersionManagerFolder(std::string_view folder) {
    constexpr std::array<std::string_view, 9> marks{
        "/.nvm/versions/node/", "/.fnm/", "/fnm_multishells/", "/fnm/node-versions/", "/.volta/",
        "/.asdf/",              "/mise/", "/.nodenv/",         "/.nodebrew/",
    };
    // The added slash lets a folder that ends at a mark match: "/home/u/.volta" becomes
    // "/home/u/.volta/", which contains "/.volta/".
    std::string withSlash = std::string(folder) + "/";
    for (auto mark : marks)
        if (withSlash.find(mark) != std::string::npos) return true;
    return false;
}

std::optional<std::string> findExecutable(const std::string& name, const std::vector<std::string>& folders,
                                          const std::function<bool(const std::string&)>& isExecutableFile) {
    for (const auto& folder : folders) {
        std::string candidate = folder + "/" + name;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> FrontendToolAvailability::toolFolders(const std::string& searchPath,
                                                               const std::string& homeFolder) {
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= searchPath.size()) {
        size_t colon = searchPath.find(':', start);
        if (colon == std::string::npos) colon = searchPath.size();
        std::string folder = searchPath.substr(start, colon - start);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        // Only absolute folders: a relative entry would name a folder under whatever the
        // current folder happens to be.
        if (folder.starts_with('/') && isVersionManagerFolder(folder)) folders.push_back(folder);
        start = colon + 1;
    }
    for (const char* folder : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"}) folders.emplace_back(folder);
    if (homeFolder.starts_with('/')) {
        std::string home = homeFolder;
        while (home.size() > 1 && home.back() == '/') home.pop_back();
        // A relative or empty HOME adds nothing; "/Users/a/" gives "/Users/a/.local/bin".
        folders.push_back(home + "/.local/bin");
    }
    return folders;
}

FrontendToolAvailability FrontendToolAvailability::current() {
    const char* path = std::getenv("PATH");
    const char* home = std::getenv("HOME");
    return current(isExecutableFileOnDisk, path ? path : "", home ? home : "");
}

FrontendToolAvailability FrontendToolAvailability::current(
    const std::function<bool(const std::string&)>& isExecutableFile, const std::string& searchPath,
    const std::string& homeFolder) {
    auto folders = toolFolders(searchPath, homeFolder);
    // Each tool is searched for separately over the same list, so node and npm may come from
    // different folders.
    return {findExecutable("node", folders, isExecutableFile), findExecutable("npm", folders, isExecutableFile)};
}

} // namespace tarnwick
