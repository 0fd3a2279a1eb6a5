#pragma once
#include "Tests/Support/TemporaryFolder.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tarnwick::test {

std::string readFile(const std::filesystem::path& path);
std::filesystem::path fixturePath(const std::filesystem::path& relative);
// Every file below `root`, by its path relative to `root`, with its contents.
std::map<std::string, std::string> folderContents(const std::filesystem::path& root);

// Iterates the default GLib main context until `condition` holds or `timeout` (stretched
// threefold for slow machines) passes;
// returns whether the condition held.
bool runMainLoopUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
// Iterates the default main context until nothing in it is ready to run (what a destroyed window
// or a finished step left queued has run by then); returns whether that happened in time.
bool runMainLoopUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(60));
// Iterates the default main context for `duration`.
void runMainLoopFor(std::chrono::milliseconds duration);

} // namespace tarnwick::test
