#pragma once

namespace tarnwick {

// For work nobody waits for right now (the Git refreshes after each save): the processes the
// calling thread starts from now on run at a lower priority, from their exec on, so that on a
// busy machine they yield the processor to the window's thread. The thread itself keeps its
// priority: it shares the window's memory, and a starved thread that holds the process's
// memory lock (in a page fault, an allocation or a free) stalls the window's thread with it.
void lowerChildProcessesOfThisThread();

// The nice value the processes the calling thread starts are given (0: left as they start).
int childProcessNiceOfThisThread();

} // namespace tarnwick
