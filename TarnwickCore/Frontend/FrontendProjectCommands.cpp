/*
 * Builds the npm install and dev server commands for a project. Both go through npmCommand, which
 * uses the detected npm or else /usr/bin/env, runs in the project root and puts node's and npm's
 * folders ahead on PATH. Also maps a dev server's exit status to a message.
 */
#include "TarnwickCore/Frontend/FrontendProjectCommands.h"

namespace tarnwick {

namespace {

// The folders of the tools found, node's first.
std::vector<std::string> toolDirectoryPrefixes(const FrontendProject& project) {
    std::vector<std::string> prefixes;
    for (const auto& tool : {project.toolAvailability.nodePath, project.toolAvailability.npmPath}) {
        // When node and npm share a folder it is added twice here; the FrontendProcessCommand
        // constructor drops the repeat.
        if (tool) prefixes.push_back(std::filesystem::path(*tool).parent_path().string());
    }
    return prefixes;
}

FrontendProcessCommand npmCommand(const FrontendProject& project, std::vector<std::string> arguments) {
    if (project.toolAvailability.npmPath) {
        return FrontendProcessCommand(*project.toolAvailability.npmPath, std::move(arguments), project.rootURL,
                                      toolDirectoryPrefixes(project));
    }
    // Without a known npm, let env find it on the child's search path.
    arguments.insert(arguments.begin(), "npm");
    return FrontendProcessCommand("/usr/bin/env", std::move(arguments), project.rootURL, toolDirectoryPrefixes(project));
}

} // namespace

FrontendProcessCommand FrontendProjectCommands::installCommand(const FrontendProject& project) {
    return npmCommand(project, {"install"});
}

FrontendProcessCommand FrontendProjectCommands::devCommand(const FrontendProject& project, int port) {
    // npm passes the arguments after "--" on to the dev script, so the host, port and strictPort
    // flags reach the command that script runs.
    return npmCommand(project, {"run", "dev", "--", "--host", "127.0.0.1", "--port", std::to_string(port), "--strictPort"});
}

std::u16string FrontendPreviewExitMessage::message(int status) {
    switch (status) {
    case 15: return u"Vite preview stopped.";
    case 127:
        return u"Vite preview could not find a required command. Check that Node.js and npm are available to Tarnwick.";
    default: return u"Vite preview exited unexpectedly. Check the preview log for details.";
    }
}

} // namespace tarnwick
