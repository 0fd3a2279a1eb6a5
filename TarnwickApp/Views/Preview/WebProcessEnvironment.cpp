#include "TarnwickApp/Views/Preview/WebProcessEnvironment.h"

#include <glib.h>

namespace tarnwick {

void prepareWebProcessEnvironment() {
    // Every save reloads the page, and the replaced document stays in memory until the script
    // engine's next full collection. Its timer weighs the time a collection takes against the
    // memory a navigation abandons, and by default waits several seconds for a few megabytes:
    // five or six replaced pages of a large site piled up while the user typed, 15-20 MB each
    // for a 1 MB page. This lets the timer spend up to its usual ceiling (5% of the processor)
    // as soon as a megabyte is abandoned, so a replaced page goes within about a second.
    g_setenv("JSC_percentCPUPerMBForFullTimer", "0.05", FALSE);
}

} // namespace tarnwick
