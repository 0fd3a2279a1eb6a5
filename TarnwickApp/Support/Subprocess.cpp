#include "TarnwickApp/Support/Subprocess.h"

#include <string_view>
#include <unistd.h>

namespace tarnwick {

namespace {

// Strings as the null-terminated array of C strings the spawn calls take.
class CStrings {
public:
    explicit CStrings(const std::vector<std::string>& strings) : strings_(strings) {
        for (auto& text : strings_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    gchar** data() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<gchar*> pointers_;
};

std::string messageOf(GError* error) {
    std::string message = error && error->message ? error->message : "";
    g_clear_error(&error);
    return message;
}

std::string bytesOf(GBytes* bytes) {
    if (!bytes) return {};
    gsize size = 0;
    auto data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data ? data : "", data ? size : 0);
    g_bytes_unref(bytes);
    return text;
}

} // namespace

std::map<std::string, std::string> inheritedEnvironment() {
    std::map<std::string, std::string> environment;
    gchar** entries = g_get_environ();
    for (gchar** entry = entries; entry && *entry; ++entry) {
        std::string_view pair(*entry);
        auto equals = pair.find('=');
        if (equals != std::string_view::npos) environment.emplace(pair.substr(0, equals), pair.substr(equals + 1));
    }
    g_strfreev(entries);
    return environment;
}

std::vector<std::string> environmentEntries(const std::map<std::string, std::string>& environment) {
    std::vector<std::string> entries;
    entries.reserve(environment.size());
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    return entries;
}

std::expected<Subprocess, std::string> Subprocess::start(SubprocessSetup setup) {
    auto flags = G_SUBPROCESS_FLAGS_NONE;
    if (setup.output == SubprocessSetup::Output::pipe)
        flags = GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE);
    else if (setup.output == SubprocessSetup::Output::discard)
        flags = GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE);
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
    if (setup.environment) g_subprocess_launcher_set_environ(launcher, CStrings(*setup.environment).data());
    for (const auto& [name, value] : setup.variables) g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
    if (setup.workingDirectory) g_subprocess_launcher_set_cwd(launcher, setup.workingDirectory->c_str());
    if (setup.childSetup) g_subprocess_launcher_set_child_setup(launcher, setup.childSetup, nullptr, nullptr);
    // The launcher closes it when it goes, after the child has its copy.
    if (setup.inputDescriptor >= 0) g_subprocess_launcher_take_stdin_fd(launcher, setup.inputDescriptor);
    if (setup.outputFile) g_subprocess_launcher_set_stdout_file_path(launcher, setup.outputFile->c_str());
    if (setup.errorFile) g_subprocess_launcher_set_stderr_file_path(launcher, setup.errorFile->c_str());
    CStrings argv(setup.arguments);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    if (!process) return std::unexpected(messageOf(error));
    return Subprocess(process);
}

Subprocess::~Subprocess() {
    if (process_) g_object_unref(process_);
}

Subprocess::Output Subprocess::communicate() {
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    GError* error = nullptr;
    if (!g_subprocess_communicate(process_, nullptr, nullptr, &out, &err, &error)) {
        g_clear_error(&error);
        wait();
    }
    return {bytesOf(out), bytesOf(err)};
}

void Subprocess::wait() { g_subprocess_wait(process_, nullptr, nullptr); }

void Subprocess::forceExit() { g_subprocess_force_exit(process_); }

int Subprocess::terminationStatus() const {
    if (g_subprocess_get_if_exited(process_)) return g_subprocess_get_exit_status(process_);
    if (g_subprocess_get_if_signaled(process_)) return g_subprocess_get_term_sig(process_);
    return 1;
}

std::expected<Subprocess::Unreaped, std::string> Subprocess::spawnUnreaped(SubprocessSetup setup) {
    auto flags = G_SPAWN_DO_NOT_REAP_CHILD;
    const bool pipes = setup.output == SubprocessSetup::Output::pipe;
    if (pipes) flags = GSpawnFlags(flags | G_SPAWN_CLOEXEC_PIPES);
    else if (setup.output == SubprocessSetup::Output::discard)
        flags = GSpawnFlags(flags | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    gchar** envp = nullptr;
    if (setup.environment || !setup.variables.empty()) {
        envp = setup.environment ? g_strdupv(CStrings(*setup.environment).data()) : g_get_environ();
        for (const auto& [name, value] : setup.variables) envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
    }
    CStrings argv(setup.arguments);
    Unreaped child;
    GError* error = nullptr;
    // No search path: the program is named by its path.
    const bool started = g_spawn_async_with_pipes_and_fds(
        setup.workingDirectory ? setup.workingDirectory->c_str() : nullptr, argv.data(), envp, flags, setup.childSetup,
        nullptr, setup.inputDescriptor, -1, -1, nullptr, nullptr, 0, &child.pid, nullptr, pipes ? &child.output : nullptr,
        pipes ? &child.error : nullptr, &error);
    g_strfreev(envp);
    if (setup.inputDescriptor >= 0) close(setup.inputDescriptor);
    if (!started) return std::unexpected(messageOf(error));
    return child;
}

} // namespace tarnwick
