#pragma once
#include "Tests/Support/TestSupport.h"

#include <cstddef>
#include <filesystem>

namespace tarnwick::test {

// A small tmpfs of its own, for tests of a full or read-only disk with real failing writes.
// Mounting needs root (CAP_SYS_ADMIN): elsewhere mounted() is false and the test skips.
class SmallDisk {
public:
    explicit SmallDisk(size_t bytes = size_t(1) << 20);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return path_; }

    // Takes every free block, so the next write of any size fails with "No space left on device".
    void fill();
    // Gives the blocks taken by fill() back.
    void unfill();
    // Remounts the disk read-only or writable again; true when it worked.
    bool setReadOnly(bool readOnly);

private:
    TemporaryFolder folder_;
    std::filesystem::path path_;
    bool mounted_ = false;
};

} // namespace tarnwick::test
