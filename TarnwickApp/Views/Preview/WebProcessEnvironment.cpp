#include "TarnwickApp/Views/Preview/WebProcessEnvironment.h"

#include <gio/gio.h>
#include <glib.h>

namespace tarnwick {

namespace {

std::optional<std::string>& problem() {
    static std::optional<std::string> reason;
    return reason;
}

// The bytes a D-Bus address carries as they are; every other byte is escaped as "%xx".
bool isPlainAddressByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '/' || c == '.' || c == '\\' || c == '*';
}

bool needsEscaping(std::string_view path) {
    for (char c : path)
        if (!isPlainAddressByte(c)) return true;
    return false;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescaped(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        if (i + 2 >= value.size()) return std::nullopt;
        const int high = hexValue(value[i + 1]), low = hexValue(value[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// The session's accessibility bus, as its launcher gives it; absent without one.
std::optional<std::string> accessibilityBusAddress() {
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(session);
    if (!reply) {
        g_clear_error(&error);
        return std::nullopt;
    }
    const char* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    std::optional<std::string> result;
    if (address && *address) result = address;
    g_variant_unref(reply);
    return result;
}

} // namespace

std::optional<std::string> sandboxUsableBusAddress(std::string_view address) {
    std::string out;
    size_t entryStart = 0;
    while (entryStart <= address.size()) {
        size_t entryEnd = address.find(';', entryStart);
        if (entryEnd == std::string_view::npos) entryEnd = address.size();
        const auto entry = address.substr(entryStart, entryEnd - entryStart);
        if (entryStart > 0) out += ';';
        const size_t colon = entry.find(':');
        if (colon == std::string_view::npos) {
            out += entry;
        } else {
            const bool unixTransport = entry.substr(0, colon) == "unix";
            out += entry.substr(0, colon + 1);
            size_t keyStart = colon + 1;
            while (keyStart <= entry.size()) {
                size_t keyEnd = entry.find(',', keyStart);
                if (keyEnd == std::string_view::npos) keyEnd = entry.size();
                const auto pair = entry.substr(keyStart, keyEnd - keyStart);
                if (keyStart > colon + 1) out += ',';
                const size_t equals = pair.find('=');
                const auto key = pair.substr(0, equals);
                if (unixTransport && equals != std::string_view::npos && key == "path") {
                    auto path = unescaped(pair.substr(equals + 1));
                    if (!path) return std::nullopt;
                    for (char c : *path)
                        if (c == ',' || c == ';' || c == '=' || c == '%' || static_cast<unsigned char>(c) < 0x20)
                            return std::nullopt;
                    out += "path=";
                    out += *path;
                } else {
                    out += pair;
                }
                if (keyEnd == entry.size()) break;
                keyStart = keyEnd + 1;
            }
        }
        if (entryEnd == address.size()) break;
        entryStart = entryEnd + 1;
    }
    return out;
}

std::optional<std::string> webProcessEnvironmentProblem() { return problem(); }

void prepareWebProcessEnvironment() {
    // Every save reloads the page, and the replaced document stays in memory until the script
    // engine's next full collection. Its timer weighs the time a collection takes against the
    // memory a navigation abandons, and by default waits several seconds for a few megabytes:
    // five or six replaced pages of a large site piled up while the user typed, 15-20 MB each
    // for a 1 MB page. This lets the timer spend up to its usual ceiling (5% of the processor)
    // as soon as a megabyte is abandoned, so a replaced page goes within about a second.
    g_setenv("JSC_percentCPUPerMBForFullTimer", "0.05", FALSE);

    // The engine's sandbox passes the accessibility bus to the page's process by its file name,
    // read from the bus's address with its escapes left in; a home or cache folder with, say, a
    // "+" in its name (where the bus's socket lives without a runtime folder) then ends the whole
    // application as the first page opens. The address, asked of the bus's launcher only when
    // those folders hold such a byte, is handed to the engine unescaped instead. (Asking starts
    // GDBus's thread, idle in its poll by the time the variable is set.)
    if (g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS") || g_getenv("AT_SPI_BUS_ADDRESS")) return;
    if (!needsEscaping(g_get_user_runtime_dir()) && !needsEscaping(g_get_user_cache_dir())) return;
    const auto address = accessibilityBusAddress();
    if (!address) return;
    if (const auto usable = sandboxUsableBusAddress(*address)) {
        if (*usable != *address) g_setenv("AT_SPI_BUS_ADDRESS", usable->c_str(), TRUE);
        return;
    }
    problem() = "The web engine cannot start here: its sandbox cannot reach the accessibility bus at " + *address +
                ", whose file name holds a character the sandbox cannot be given (a comma, semicolon, equals sign, "
                "percent sign or control character).";
}

} // namespace tarnwick
