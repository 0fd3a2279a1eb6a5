#pragma once
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::bench {

// One measured figure, printed with the aim beside it. A figure above its aim is marked, never
// failed: a benchmark reports, and the reader judges it against the machine's load.
inline void figure(std::string_view what, double value, std::string_view unit, double aim) {
    std::printf("[figure] %s: %s\n",
                std::string(what).c_str(),
                fmt::format("{:.2f} {} (aim: under {:g} {}){}", value, unit, aim, unit, value < aim ? "" : "  <-- above aim")
                    .c_str());
    std::fflush(stdout);
}

// A figure given for context (a baseline, a count), with no aim of its own.
inline void context(std::string_view what, double value, std::string_view unit) {
    std::printf("[figure] %s: %s\n", std::string(what).c_str(), fmt::format("{:.2f} {}", value, unit).c_str());
    std::fflush(stdout);
}

inline double millisecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return millisecondsBetween(start, std::chrono::steady_clock::now());
}

// The process's resident memory now.
inline double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double maximum(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace tarnwick::bench
