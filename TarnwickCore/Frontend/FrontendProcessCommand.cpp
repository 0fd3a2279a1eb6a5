/*
 * Builds a child process command and its environment. The constructor standardizes the working
 * folder and deduplicates the tool folders. processEnvironment later sets CI and puts those
 * folders ahead of the inherited PATH entries, deduplicated once more.
 */
#include "TarnwickCore/Frontend/FrontendProcessCommand.h"

#include "TarnwickCore/Frontend/FrontendProject.h"

#include <unordered_set>

namespace tarnwick {

FrontendProcessCommand::FrontendProcessCommand(std::string executablePath, std::vector<std::string> arguments,
                                               const std::filesystem::path& workingDirectory,
                                               const std::vector<std::string>& pathPrefixes)
    : executablePath(std::move(executablePath)), arguments(std::move(arguments)),
      workingDirectory(FrontendProject::standardized(workingDirectory)), pathPrefixes(deduplicated(pathPrefixes)) {}

std::vector<std::string> FrontendProcessCommand::deduplicated(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& item : list) {
        // insert returns false in second for a repeat, so only the first occurrence survives;
        // empty entries are skipped before they reach the set.
        if (item.empty() || !seen.insert(item).second) continue;
        out.push_back(item);
    }
    return out;
}

FrontendProcessCommand::Environment FrontendProcessCommand::processEnvironment(const Environment& inherited) const {
    Environment environment = inherited;
    environment.insert_or_assign("CI", std::string(1, '1'));

    std::vector<std::string> folders = pathPrefixes;
    auto path = inherited.find("PATH");
    static const std::string none;
    const std::string& inheritedPath = path == inherited.end() ? none : path->second;
    size_t start = 0;
    // The <= lets the piece after a trailing colon be visited and skipped: "/a::/b:" yields "/a"
    // and "/b", and an empty PATH yields nothing.
    while (start <= inheritedPath.size()) {
        size_t colon = inheritedPath.find(':', start);
        if (colon == std::string::npos) colon = inheritedPath.size();
        if (colon > start) folders.push_back(inheritedPath.substr(start, colon - start));
        start = colon + 1;
    }
    std::string joined;
    // Prefixes come first, so a tool folder that also appears in PATH keeps its front place:
    // prefixes {"/n"} with PATH "/usr/bin:/n" give "/n:/usr/bin".
    for (const auto& folder : deduplicated(folders)) {
        if (!joined.empty()) joined += ':';
        joined += folder;
    }
    // With no prefixes and an empty or missing PATH, PATH stays as inherited, whether absent or
    // empty.
    if (!joined.empty()) environment.insert_or_assign("PATH", std::move(joined));
    return environment;
}

} // namespace tarnwick
