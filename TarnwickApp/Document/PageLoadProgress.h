#pragma once
#include <cstddef>
#include <string>

namespace tarnwick {

// A large page being read off the main thread: which page, and how far the read has come.
struct PageLoadProgress {
    std::u16string pageID;
    size_t bytesRead = 0;
    size_t totalBytes = 0;

    // 0...1, for a progress bar.
    double fraction() const { return totalBytes ? static_cast<double>(bytesRead) / static_cast<double>(totalBytes) : 0; }
    friend bool operator==(const PageLoadProgress&, const PageLoadProgress&) = default;
};

} // namespace tarnwick
