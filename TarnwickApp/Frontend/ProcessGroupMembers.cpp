/*
 * Scans the numeric /proc entries and parses each one's stat line. The scan stops at the first
 * process in the group that is neither a zombie nor dead and is not the excluded id. A /proc that
 * cannot be opened counts as no members.
 */
#include "TarnwickApp/Frontend/ProcessGroupMembers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwick {

bool processGroupHasLiveMembers(pid_t processGroupID, pid_t except) {
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (!found) {
        dirent* entry = readdir(proc);
        if (!entry) break;
        // Only entries starting with a digit from 1 to 9 are processes; other names, such as
        // "self", are skipped.
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char stat[512];
        ssize_t count = read(fd, stat, sizeof stat - 1);
        close(fd);
        if (count <= 0) continue;
        stat[count] = '\0';
        // "pid (name) state ppid pgrp ...": the name may hold anything, so read after its last ')'.
        const char* nameEnd = std::strrchr(stat, ')');
        if (!nameEnd) continue;
        char state = 0;
        long parent = 0, group = 0;
        if (std::sscanf(nameEnd + 1, " %c %ld %ld", &state, &parent, &group) != 3) continue;
        // With except left at 0, no process is excluded, since no /proc entry is named 0.
        if (group == processGroupID && state != 'Z' && state != 'X' && std::atol(entry->d_name) != except) found = true;
    }
    closedir(proc);
    return found;
}

} // namespace tarnwick
