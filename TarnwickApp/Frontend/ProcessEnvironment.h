#pragma once
#include "TarnwickCore/Frontend/FrontendProcessCommand.h"

#include <string>
#include <vector>

namespace tarnwick {

// The "NAME=value" entries a command's process starts with: this process's environment as the
// command adjusts it.
std::vector<std::string> processEnvironmentEntries(const FrontendProcessCommand& command);

} // namespace tarnwick
