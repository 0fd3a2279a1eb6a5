#pragma once
#include "TarnwickApp/Support/Subprocess.h"
#include "TarnwickCore/Frontend/FrontendProcessCommand.h"

namespace tarnwick {

// How a frontend command's process starts: its program and arguments, in its folder, with this
// process's environment as the command adjusts it.
SubprocessSetup frontendProcessSetup(const FrontendProcessCommand& command, SubprocessSetup::Output output);

} // namespace tarnwick
