#include "TarnwickApp/Support/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace tarnwick {

void lowerThisThreadsPriority() {
    // On Linux a thread has a nice value of its own, and a child process inherits its thread's.
    // A failure leaves the thread as it was, which is only slower.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

} // namespace tarnwick
