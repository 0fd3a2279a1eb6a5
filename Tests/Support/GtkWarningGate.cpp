/*
 * Makes GLib warnings and criticals end the process, except for warnings that a shared allow list
 * lets through. installGtkWarningGate makes criticals always fatal and routes every log message
 * through write. write prints each message with the default writer, then aborts on a warning
 * unless some entry's domain equals the message's domain and its part occurs in the message text.
 * AllowedGtkWarning adds its entry on construction and removes one equal entry on destruction. The
 * mutex guards the list because messages arrive from any thread.
 */
#include "Tests/Support/GtkWarningGate.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::test {

namespace {

std::mutex allowedMutex;
// Equal pairs may appear more than once, one for each live AllowedGtkWarning.
std::vector<std::pair<std::string, std::string>> allowed;  // domain, message part

std::string_view field(const GLogField* fields, gsize count, const char* key) {
    for (gsize i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, key) != 0 || !fields[i].value) continue;
        const char* value = static_cast<const char*>(fields[i].value);
        // A negative length means the value is nul-terminated; otherwise it holds exactly length
        // bytes. A missing field gives an empty view.
        return fields[i].length < 0 ? std::string_view(value) : std::string_view(value, static_cast<size_t>(fields[i].length));
    }
    return {};
}

bool isAllowed(std::string_view domain, std::string_view message) {
    std::lock_guard lock(allowedMutex);
    return std::any_of(allowed.begin(), allowed.end(), [&](const auto& entry) {
        return entry.first == domain && message.find(entry.second) != std::string_view::npos;
    });
}

// Every message of the process comes through here, from any thread: GLib hands plain g_log
// messages to the structured writer as well.
GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
    // The default writer runs first, so the warning is already on stderr when the abort follows.
    const GLogWriterOutput output = g_log_writer_default(level, fields, count, data);
    if ((level & G_LOG_LEVEL_WARNING) &&
        !isAllowed(field(fields, count, "GLIB_DOMAIN"), field(fields, count, "MESSAGE"))) {
        std::fprintf(stderr, "A GLib or GTK warning ends the window test (see above).\n");
        std::fflush(stderr);
        std::abort();
    }
    return output;
}

} // namespace

void installGtkWarningGate() {
    // Criticals end the process through GLib itself, as with G_DEBUG=fatal-criticals.
    const int fatal = g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK));
    // Fatal levels already set are kept, and critical is added to them.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(fatal | G_LOG_LEVEL_CRITICAL));
    g_log_set_writer_func(write, nullptr, nullptr);
}

AllowedGtkWarning::AllowedGtkWarning(std::string domain, std::string messagePart)
    : domain_(std::move(domain)), messagePart_(std::move(messagePart)) {
    std::lock_guard lock(allowedMutex);
    allowed.emplace_back(domain_, messagePart_);
}

AllowedGtkWarning::~AllowedGtkWarning() {
    std::lock_guard lock(allowedMutex);
    // Only the first equal pair is erased, so another live allowance with the same domain and part
    // still holds.
    auto found = std::find(allowed.begin(), allowed.end(), std::make_pair(domain_, messagePart_));
    if (found != allowed.end()) allowed.erase(found);
}

} // namespace tarnwick::test
