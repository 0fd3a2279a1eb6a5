#pragma once
#include <fstream>
#include <string>

namespace tarnwick::test {

// A field of this process's /proc/self/status ("VmRSS", "VmHWM"), in kB; -1 when it is missing.
inline long statusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

} // namespace tarnwick::test
