#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tarnwick {

// One child process to start: program, arguments, folder and the tool folders that go in
// front of the inherited search path.
struct FrontendProcessCommand {
    std::string executablePath;
    std::vector<std::string> arguments; // without the program name
    std::filesystem::path workingDirectory;  // standardized
    std::vector<std::string> pathPrefixes;   // no empty entries, each once

    FrontendProcessCommand() = default;
    FrontendProcessCommand(std::string executablePath, std::vector<std::string> arguments,
                           const std::filesystem::path& workingDirectory, const std::vector<std::string>& pathPrefixes);

    using Environment = std::map<std::string, std::string>;
    // The child's environment: `inherited` with CI=1 and the tool folders first on PATH.
    Environment processEnvironment(const Environment& inherited) const;

    // Drops empty strings and repeats, keeping each first occurrence in order.
    static std::vector<std::string> deduplicated(const std::vector<std::string>& list);

    friend bool operator==(const FrontendProcessCommand&, const FrontendProcessCommand&) = default;
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::FrontendProcessCommand> {
    size_t operator()(const tarnwick::FrontendProcessCommand& command) const noexcept {
        std::hash<std::string> text;
        size_t h = text(command.executablePath);
        for (const auto& a : command.arguments) h = h * 31 + text(a);
        h = h * 31 + text(command.workingDirectory.string());
        for (const auto& p : command.pathPrefixes) h = h * 31 + text(p);
        return h;
    }
};
