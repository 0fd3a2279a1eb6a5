#pragma once
#include "Tests/Support/TestSupport.h"

#include <chrono>
#include <filesystem>

namespace tarnwick::test {

// Opens `folder` in `store` as the window does and iterates the main loop until the folder's
// read on its worker has ended (the site opened, or the load failed, was dropped or waits on a
// question); returns whether it ended in time.
template <typename Store>
bool loadSite(Store& store, const std::filesystem::path& folder,
              std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    store.loadWorkspace(folder);
    return runMainLoopUntil([&] { return !store.isLoadingSite(); }, timeout);
}

} // namespace tarnwick::test
