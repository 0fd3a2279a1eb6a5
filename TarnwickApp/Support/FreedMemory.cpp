#include "TarnwickApp/Support/FreedMemory.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace tarnwick {

namespace {

// What the process held right after it last gave memory back; 0 until it first did.
std::atomic<std::size_t> residentAfterGivingBack = 0;

} // namespace

std::size_t FreedMemory::resident() {
    // The second field of statm is the resident page count.
    std::FILE* file = std::fopen("/proc/self/statm", "re");
    if (!file) return 0;
    unsigned long size = 0, pages = 0;
    const bool read = std::fscanf(file, "%lu %lu", &size, &pages) == 2;
    std::fclose(file);
    return read ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

void FreedMemory::giveBack() {
    malloc_trim(0);
    residentAfterGivingBack = resident();
}

bool FreedMemory::giveBackOnceGrownBy(std::size_t margin) {
    const std::size_t now = resident();
    const std::size_t base = residentAfterGivingBack.load();
    // Unreadable, the size says nothing: memory is given back as it always was.
    if (now != 0 && base != 0 && now <= base + margin) return false;
    giveBack();
    return true;
}

} // namespace tarnwick
