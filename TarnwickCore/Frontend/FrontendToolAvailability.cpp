#include "TarnwickCore/Frontend/FrontendToolAvailability.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

bool isExecutableFileOnDisk(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> findExecutable(const std::string& name,
                                          const std::function<bool(const std::string&)>& isExecutableFile) {
    for (const char* folder : {"/opt/homebrew/bin/", "/usr/local/bin/", "/usr/bin/"}) {
        std::string candidate = folder + name;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

} // namespace

FrontendToolAvailability FrontendToolAvailability::current() { return current(isExecutableFileOnDisk); }

FrontendToolAvailability FrontendToolAvailability::current(
    const std::function<bool(const std::string&)>& isExecutableFile) {
    return {findExecutable("node", isExecutableFile), findExecutable("npm", isExecutableFile)};
}

} // namespace tarnwick
