#pragma once
#include <sys/types.h>

namespace tarnwick {

// Whether a process that has not exited (a zombie has) belongs to the process group, read from
// /proc. The C library only, so the small guard process can use it too.
// `except`, when given, is not counted.
bool processGroupHasLiveMembers(pid_t processGroupID, pid_t except = 0);

} // namespace tarnwick
