/*
 * Builds a SubprocessSetup from a frontend command: the executable path comes first, then the
 * command's own arguments. The inherited environment is passed through the command's adjustments.
 */
#include "TarnwickApp/Frontend/FrontendProcessSetup.h"

namespace tarnwick {

SubprocessSetup frontendProcessSetup(const FrontendProcessCommand& command, SubprocessSetup::Output output) {
    SubprocessSetup setup;
    setup.arguments.push_back(command.executablePath);
    setup.arguments.insert(setup.arguments.end(), command.arguments.begin(), command.arguments.end());
    setup.environment = environmentEntries(command.processEnvironment(inheritedEnvironment()));
    setup.workingDirectory = command.workingDirectory;
    setup.output = output;
    return setup;
}

} // namespace tarnwick
