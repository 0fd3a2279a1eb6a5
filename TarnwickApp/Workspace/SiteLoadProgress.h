#pragma once
#include <cstddef>
#include <filesystem>

namespace tarnwick {

// A folder being read on a worker to open it as the site: which folder, and how far the scan
// has come. While `pagesRead` is 0 the folder is still being walked and `pagesFound` grows;
// then the pages are read, `pagesRead` of `pagesFound`.
struct SiteLoadProgress {
    std::filesystem::path folder;
    size_t pagesFound = 0;
    size_t pagesRead = 0;

    friend bool operator==(const SiteLoadProgress&, const SiteLoadProgress&) = default;
};

} // namespace tarnwick
