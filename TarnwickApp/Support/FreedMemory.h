#pragma once
#include <cstddef>

namespace tarnwick {

// Memory the process freed: glibc keeps it in its heaps for reuse, and gives it back to the
// system only when asked.
struct FreedMemory {
    // Gives every free page of every heap back now.
    static void giveBack();
    // Gives it back only once the process holds more than `margin` bytes beyond what it held right
    // after it last gave memory back; true when it did. Below that, freed memory stays for the
    // next allocations: work repeated while the user types (each key's analysis and save) finds
    // its pages already there instead of faulting them in afresh, and memory still cannot climb
    // by more than the margin.
    static bool giveBackOnceGrownBy(std::size_t margin);
    // The process's resident memory in bytes, 0 when it cannot be read.
    static std::size_t resident();
};

} // namespace tarnwick
