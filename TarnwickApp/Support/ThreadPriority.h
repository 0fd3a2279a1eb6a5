#pragma once

namespace tarnwick {

// For work nobody waits for right now (compiling the highlighting queries and the formatter's
// plugins ahead of their first use): on a busy machine the calling thread, and any process it
// starts, yields the processor to the window's thread. Changes nothing on an idle machine.
void lowerThisThreadsPriority();

} // namespace tarnwick
