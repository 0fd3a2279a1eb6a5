#include "TarnwickApp/Git/GitCommandRunner.h"

#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gio/gio.h>

#include <mutex>

namespace tarnwick {

namespace {

std::mutex& commandLock() {
    static std::mutex* lock = new std::mutex(); // never released: git may run until exit
    return *lock;
}

std::string bytesOf(GBytes* bytes) {
    if (!bytes) return {};
    gsize size = 0;
    auto data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return std::string(data ? data : "", size);
}

bool isUTF8(std::string_view bytes) { return UTF8::decode(bytes).has_value(); }

} // namespace

GitCommandResult GitCommandRunner::run(const std::vector<std::string>& arguments) {
    std::lock_guard lock(commandLock());
    GitCommandResult result;

    // A site folder may come from anywhere, and its own .git/config can name a program for
    // git to run on every status (core.fsmonitor). Opening a folder must not run its code.
    std::vector<const char*> argv{"/usr/bin/env", "git", "-c", "core.fsmonitor=false"};
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    GSubprocessLauncher* launcher =
        g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
    g_subprocess_launcher_setenv(launcher, "GIT_LITERAL_PATHSPECS", "1", TRUE);
    // Status refreshes run in the background while the user may run git in a terminal: never
    // take the index lock just to refresh cached stat data, or their commands fail.
    g_subprocess_launcher_setenv(launcher, "GIT_OPTIONAL_LOCKS", "0", TRUE);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    if (!process) {
        result.terminationStatus = 1;
        result.standardError = error ? error->message : "git could not be started.";
        g_clear_error(&error);
        return result;
    }

    // Reads both pipes to their end at once, then waits for the exit.
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    if (!g_subprocess_communicate(process, nullptr, nullptr, &out, &err, &error)) {
        g_clear_error(&error);
        g_subprocess_wait(process, nullptr, nullptr);
    }
    std::string output = bytesOf(out);
    std::string errorOutput = bytesOf(err);
    if (out) g_bytes_unref(out);
    if (err) g_bytes_unref(err);

    if (g_subprocess_get_if_exited(process)) {
        result.terminationStatus = g_subprocess_get_exit_status(process);
    } else if (g_subprocess_get_if_signaled(process)) {
        result.terminationStatus = g_subprocess_get_term_sig(process);
    } else {
        result.terminationStatus = 1;
    }
    g_object_unref(process);

    result.standardOutputIsUTF8 = isUTF8(output);
    if (result.standardOutputIsUTF8) result.standardOutput = std::move(output);
    if (isUTF8(errorOutput)) result.standardError = std::move(errorOutput);
    return result;
}

std::vector<std::string> GitOutput::lines(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0, i = 0;
    auto cut = [&](size_t breakLength) {
        if (i > start) out.emplace_back(text.substr(start, i - start));
        i += breakLength;
        start = i;
    };
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x0A && c <= 0x0D) {
            cut(1);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            cut(2);
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            cut(3);
        } else {
            ++i;
        }
    }
    if (text.size() > start) out.emplace_back(text.substr(start));
    return out;
}

std::string GitOutput::trimmed(std::string_view text) {
    return u8(TextUtilities::trimmingWhitespaceAndNewlines(u16(text)));
}

} // namespace tarnwick
