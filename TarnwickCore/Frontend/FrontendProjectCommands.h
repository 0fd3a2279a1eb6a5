#pragma once
#include "TarnwickCore/Frontend/FrontendProcessCommand.h"
#include "TarnwickCore/Frontend/FrontendProject.h"

#include <string>

namespace tarnwick {

// The two command lines of a frontend project, run with npm in the project folder.
struct FrontendProjectCommands {
    // npm install
    static FrontendProcessCommand installCommand(const FrontendProject& project);
    // npm run dev -- --host 127.0.0.1 --port PORT --strictPort
    static FrontendProcessCommand devCommand(const FrontendProject& project, int port);
};

// What to say when the dev server ended with a non-zero status.
struct FrontendPreviewExitMessage {
    static std::u16string message(int status);
};

} // namespace tarnwick
