#pragma once
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick::test {

struct TreeMemory {
    double rssMB = 0, pssMB = 0;
    double ownPssMB = 0; // this process's share: the window, the stores and the editor
    // This process's own heap and other private memory: unlike its share of the libraries it
    // maps, it does not change as other processes map the same libraries or let them go.
    double ownAnonymousMB = 0;
    // The same over the whole tree: where a web process keeps the pages it replaced.
    double anonymousMB = 0;
    int processes = 0;
    std::string perProcess; // "name pss" of each process, for the record
};

// Every process below `root`, found through the parent id each one names in /proc.
inline std::vector<pid_t> descendants(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // pid (comm) state ppid: the command may hold spaces or parentheses, so read after the last ')'.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state;
        pid_t parent;
        if (rest >> state >> parent) children.emplace(parent, std::stoi(name));
    }
    std::vector<pid_t> found{root};
    for (size_t i = 0; i < found.size(); ++i) {
        auto [first, last] = children.equal_range(found[i]);
        for (auto it = first; it != last; ++it) found.push_back(it->second);
    }
    return found;
}

inline TreeMemory treeMemory() {
    TreeMemory total;
    for (pid_t pid : descendants(getpid())) {
        std::ifstream rollup(fmt::format("/proc/{}/smaps_rollup", pid));
        std::string key;
        long kilobytes = 0, rss = 0, pss = 0, anonymous = 0;
        while (rollup >> key) {
            if (key == "Rss:" && rollup >> kilobytes) rss = kilobytes;
            else if (key == "Pss:" && rollup >> kilobytes) pss = kilobytes;
            else if (key == "Anonymous:" && rollup >> kilobytes) anonymous = kilobytes;
        }
        if (rss == 0) continue; // gone meanwhile, or a kernel thread
        std::ifstream commFile(fmt::format("/proc/{}/comm", pid));
        std::string comm;
        std::getline(commFile, comm);
        if (pid == getpid()) {
            total.ownPssMB = pss / 1024.0;
            total.ownAnonymousMB = anonymous / 1024.0;
        }
        total.rssMB += rss / 1024.0;
        total.pssMB += pss / 1024.0;
        total.anonymousMB += anonymous / 1024.0;
        ++total.processes;
        total.perProcess += fmt::format("{}{} {:.0f}", total.perProcess.empty() ? "" : ", ", comm, pss / 1024.0);
    }
    return total;
}

} // namespace tarnwick::test
