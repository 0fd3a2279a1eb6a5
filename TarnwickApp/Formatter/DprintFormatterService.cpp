#include "TarnwickApp/Formatter/DprintFormatterService.h"

#include "TarnwickApp/Support/ResourcePaths.h"
#include "TarnwickCore/Text/TextUtilities.h"

#include <unistd.h>

namespace tarnwick {

namespace fs = std::filesystem;

DprintFormatterService DprintFormatterService::withDefaultResourceRoot() {
    auto folder = ResourcePaths::resourceFolder();
    if (folder.empty()) return DprintFormatterService(std::nullopt);
    return DprintFormatterService(folder / "ThirdParty" / "dprint");
}

const std::set<std::u16string>& DprintFormatterService::supportedExtensions() {
    static const std::set<std::u16string> extensions{u"html", u"htm", u"css", u"js",   u"jsx", u"mjs",
                                                     u"cjs",  u"ts",  u"tsx", u"json", u"md",  u"markdown"};
    return extensions;
}

bool DprintFormatterService::supportsPath(std::u16string_view documentPath) {
    // The extension of the last path component, as a file path has it: a leading dot names a
    // hidden file, not an extension.
    auto slash = documentPath.rfind(u'/');
    auto name = slash == std::u16string_view::npos ? documentPath : documentPath.substr(slash + 1);
    auto dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    return supportedExtensions().contains(TextUtilities::lowercased(name.substr(dot + 1)));
}

std::string_view DprintFormatterService::hostTriple() {
#if defined(__aarch64__)
    return "aarch64-unknown-linux-gnu";
#else
    return "x86_64-unknown-linux-gnu";
#endif
}

fs::path DprintFormatterService::executablePath(const fs::path& root) {
    return root / version / "bin" / hostTriple() / "dprint";
}

std::vector<fs::path> DprintFormatterService::pluginURLs(const fs::path& root) {
    auto plugins = root / version / "plugins";
    // markup_fmt 0.27.1 was never published; 0.27.2 is the release that ships.
    return {plugins / "typescript-0.96.1.wasm", plugins / "json-0.21.3.wasm", plugins / "markdown-0.22.0.wasm",
            plugins / "malva-v0.15.3.wasm", plugins / "markup_fmt-v0.27.2.wasm"};
}

bool DprintFormatterService::isAvailableForCurrentHost() const {
    if (!resourceRootURL_) return false;
    std::error_code error;
    auto executable = executablePath(*resourceRootURL_);
    if (!fs::is_regular_file(executable, error) || ::access(executable.c_str(), X_OK) != 0) return false;
    for (const auto& plugin : pluginURLs(*resourceRootURL_)) {
        if (!fs::is_regular_file(plugin, error) || ::access(plugin.c_str(), R_OK) != 0) return false;
    }
    return true;
}

} // namespace tarnwick

// --- Formatting -------------------------------------------------------------------------------

#include "TarnwickCore/Text/UTF8.h"
#include "TarnwickCore/Text/UUID.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <iterator>

namespace tarnwick {

std::u16string DprintFormatterError::description() const {
    switch (kind) {
    case Kind::unsupportedExtension: return u"dprint does not support formatting " + detail + u".";
    case Kind::missingResource: return u"Bundled dprint resource is missing: " + detail + u".";
    case Kind::processFailed: return detail.empty() ? u"dprint formatting failed." : detail;
    case Kind::outputDecodingFailed: return u"dprint returned output that could not be decoded as UTF-8.";
    case Kind::platform: return detail;
    }
    return detail;
}

namespace {

DprintFormatterError platformError(std::u16string detail) {
    return {DprintFormatterError::Kind::platform, std::move(detail), 0};
}

DprintFormatterError missing(const fs::path& path) {
    return {DprintFormatterError::Kind::missingResource, u16(path.string()), 0};
}

// Removes the per-run folder on every way out.
struct RunFolder {
    fs::path path;
    ~RunFolder() {
        std::error_code error;
        if (!path.empty()) fs::remove_all(path, error);
    }
};

std::optional<std::string> readAll(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) return std::nullopt;
    return bytes;
}

} // namespace

std::expected<std::u16string, DprintFormatterError> DprintFormatterService::format(std::u16string_view text,
                                                                                   std::u16string_view documentPath) const {
    if (!supportsPath(documentPath))
        return std::unexpected(DprintFormatterError{DprintFormatterError::Kind::unsupportedExtension,
                                                    std::u16string(documentPath), 0});
    if (!resourceRootURL_)
        return std::unexpected(DprintFormatterError{DprintFormatterError::Kind::missingResource, u"ThirdParty/dprint", 0});
    std::error_code error;
    auto executable = executablePath(*resourceRootURL_);
    if (!fs::is_regular_file(executable, error) || ::access(executable.c_str(), X_OK) != 0)
        return std::unexpected(missing(executable));
    auto plugins = pluginURLs(*resourceRootURL_);
    for (const auto& plugin : plugins)
        if (!fs::is_regular_file(plugin, error) || ::access(plugin.c_str(), R_OK) != 0)
            return std::unexpected(missing(plugin));

    RunFolder folder{fs::path(g_get_tmp_dir()) / ("tarnwick-dprint-" + UUID::random().uuidString())};
    fs::create_directories(folder.path, error);
    if (error) return std::unexpected(platformError(u16(error.message())));

    nlohmann::ordered_json config = nlohmann::ordered_json::object();
    config["json"] = nlohmann::json::object();
    config["malva"] = nlohmann::json::object();
    config["markdown"] = nlohmann::json::object();
    config["markup"] = nlohmann::json::object();
    config["plugins"] = nlohmann::json::array();
    for (const auto& plugin : plugins) config["plugins"].push_back(plugin.string());
    config["typescript"] = nlohmann::json::object();
    auto configPath = folder.path / "dprint.json";
    {
        std::ofstream out(configPath, std::ios::binary);
        out << config.dump(2);
        if (!out) return std::unexpected(platformError(u"The formatter configuration could not be written."));
    }
    auto stdoutPath = folder.path / "stdout.txt", stderrPath = folder.path / "stderr.txt";
    if (!std::ofstream(stdoutPath, std::ios::binary) || !std::ofstream(stderrPath, std::ios::binary))
        return std::unexpected(missing(folder.path));

    // A formatter that exits before reading all of its input must not end the application.
    std::signal(SIGPIPE, SIG_IGN);

    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDIN_PIPE);
    g_subprocess_launcher_setenv(launcher, "NO_COLOR", "1", TRUE);
    g_subprocess_launcher_set_stdout_file_path(launcher, stdoutPath.c_str());
    g_subprocess_launcher_set_stderr_file_path(launcher, stderrPath.c_str());
    auto documentArgument = u8(documentPath);
    auto configArgument = configPath.string();
    const gchar* argv[] = {executable.c_str(), "fmt", "--stdin", documentArgument.c_str(), "--config",
                           configArgument.c_str(), "--config-discovery=false", "--log-level", "silent", nullptr};
    GError* launchError = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv, &launchError);
    g_object_unref(launcher);
    if (!process) {
        auto message = u16(launchError->message);
        g_error_free(launchError);
        return std::unexpected(platformError(message));
    }
    auto input = u8(text);
    GOutputStream* stdinPipe = g_subprocess_get_stdin_pipe(process);
    g_output_stream_write_all(stdinPipe, input.data(), input.size(), nullptr, nullptr, nullptr);
    g_output_stream_close(stdinPipe, nullptr, nullptr);
    g_subprocess_wait(process, nullptr, nullptr);
    int status = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process)
                                                      : g_subprocess_get_term_sig(process);
    g_object_unref(process);

    auto output = readAll(stdoutPath);
    if (!output) return std::unexpected(platformError(u"The formatter's output could not be read."));
    std::u16string message;
    if (auto bytes = readAll(stderrPath))
        if (auto decoded = UTF8::decode(*bytes))
            message = std::u16string(TextUtilities::trimmingWhitespaceAndNewlines(*decoded));
    if (status != 0)
        return std::unexpected(DprintFormatterError{DprintFormatterError::Kind::processFailed, message, status});
    auto decoded = UTF8::decode(*output);
    if (!decoded) return std::unexpected(DprintFormatterError{DprintFormatterError::Kind::outputDecodingFailed, {}, 0});
    return std::move(*decoded);
}

} // namespace tarnwick
