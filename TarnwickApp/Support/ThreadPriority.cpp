/*
 * Each thread's nice value for its children: 0 until lowerChildProcessesOfThisThread sets 10.
 */
#include "TarnwickApp/Support/ThreadPriority.h"

namespace tarnwick {

namespace {
thread_local int childNice = 0;
}

void lowerChildProcessesOfThisThread() { childNice = 10; }

int childProcessNiceOfThisThread() { return childNice; }

} // namespace tarnwick
