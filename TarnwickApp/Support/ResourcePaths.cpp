/*
 * Finds the shipped resources next to the running executable, and the user's data and
 * configuration folders through GLib's XDG lookups.
 */
#include "TarnwickApp/Support/ResourcePaths.h"

#include <glib.h>

#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

fs::path ResourcePaths::resourceFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, share/tarnwick under the current working directory is
    // used instead.
    if (ec || exe.empty()) {
        return fs::current_path(ec) / "share" / "tarnwick";
    }
    // lexically_normal folds the "..": /usr/bin/tarnwick gives /usr/share/tarnwick.
    return (exe.parent_path() / ".." / "share" / "tarnwick").lexically_normal();
}

fs::path ResourcePaths::applicationSupportFolder() {
    return fs::path(g_get_user_data_dir()) / "tarnwick";
}

fs::path ResourcePaths::configurationFolder() {
    return fs::path(g_get_user_config_dir()) / "tarnwick";
}

} // namespace tarnwick
