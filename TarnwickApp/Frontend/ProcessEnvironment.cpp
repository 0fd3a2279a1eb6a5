/*
 * Reads this process's environment through GLib into a name-to-value map and lets the command
 * adjust it. The result is then flattened back into NAME=value strings.
 */
#include "TarnwickApp/Frontend/ProcessEnvironment.h"

#include <glib.h>

#include <string_view>

namespace tarnwick {

std::vector<std::string> processEnvironmentEntries(const FrontendProcessCommand& command) {
    FrontendProcessCommand::Environment inherited;
    gchar** environ = g_get_environ();
    for (gchar** entry = environ; entry && *entry; ++entry) {
        std::string_view pair(*entry);
        auto equals = pair.find('=');
        // Each entry is split at its first '=', so values may themselves contain '='; entries with
        // no '=' are dropped.
        if (equals != std::string_view::npos) inherited.emplace(pair.substr(0, equals), pair.substr(equals + 1));
    }
    g_strfreev(environ);
    std::vector<std::string> entries;
    for (const auto& [name, value] : command.processEnvironment(inherited)) entries.push_back(name + "=" + value);
    return entries;
}

} // namespace tarnwick
