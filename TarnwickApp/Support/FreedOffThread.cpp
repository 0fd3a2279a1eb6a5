/*
 * Frees a value on a detached thread so the caller never waits, or frees it inline when no thread
 * can start.
 */
#include "TarnwickApp/Support/FreedOffThread.h"

#include <system_error>
#include <thread>

namespace tarnwick {

void FreedOffThread::run(void (*free)(const void*), const void* value) {
    try {
        std::thread([free, value] {
            free(value);
        }).detach();
    } catch (const std::system_error&) {
        // The thread could not be started, so the value is freed here instead of leaking.
        free(value);
    }
}

} // namespace tarnwick
