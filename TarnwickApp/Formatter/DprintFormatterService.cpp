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
    // Never destroyed: a format may still run on its worker when the process exits.
    static const auto* extensions = new std::set<std::u16string>{u"html", u"htm", u"css", u"js",   u"jsx", u"mjs",
                                                                  u"cjs",  u"ts",  u"tsx", u"json", u"md",  u"markdown"};
    return *extensions;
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

#include "TarnwickApp/Formatter/DprintInputPipe.h"
#include "TarnwickApp/Support/Subprocess.h"
#include "TarnwickCore/Text/UTF8.h"
#include "TarnwickCore/Text/UUID.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <nlohmann/json.hpp>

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

fs::path DprintFormatterService::temporaryFolder() const {
    return temporaryFolder_.empty() ? fs::path(g_get_tmp_dir()) : temporaryFolder_;
}

fs::path DprintFormatterService::cacheFolder() const {
    return cacheFolder_.empty() ? fs::path(g_get_user_cache_dir()) / "tarnwick" / "dprint" : cacheFolder_;
}

fs::path DprintFormatterService::preparedMarker() const {
    // Named after the formatter and its plugins: another set compiles anew.
    std::string name = "prepared-" + std::string(version);
    if (resourceRootURL_)
        for (const auto& plugin : pluginURLs(*resourceRootURL_)) name += "-" + plugin.stem().string();
    return cacheFolder() / name;
}

bool DprintFormatterService::isPrepared() const {
    std::error_code error;
    return fs::exists(preparedMarker(), error);
}

std::expected<void, DprintFormatterError> DprintFormatterService::prepare() const {
    // One tiny text for each plugin; the first run compiles them all, the others load each once.
    static constexpr std::pair<std::u16string_view, std::u16string_view> samples[] = {
        {u"prepare.json", u"{}\n"},         {u"prepare.ts", u"let a = 1;\n"}, {u"prepare.md", u"# a\n"},
        {u"prepare.css", u"a { color: red; }\n"}, {u"prepare.html", u"<p>a</p>\n"},
    };
    for (const auto& [path, text] : samples) {
        auto result = run(text, path, true);
        if (!result) return std::unexpected(result.error());
    }
    std::error_code error;
    fs::create_directories(cacheFolder(), error);
    std::ofstream(preparedMarker(), std::ios::binary) << version << "\n";
    return {};
}

std::vector<std::string> DprintFormatterService::arguments(std::u16string_view documentPath, const fs::path& configPath) {
    auto path = u8(documentPath);
    // The markup plugin claims "html" but not "htm": dprint would hand such a page back
    // unformatted and report success. The name only picks the plugin; the text is the same.
    if (path.size() > 4 && TextUtilities::lowercased(u16(path.substr(path.size() - 4))) == u".htm") path += 'l';
    if (path.starts_with('-')) path = "./" + path;
    // "error", not "silent": at "silent" dprint also withholds the message of a failed format,
    // and that message (a syntax error and where it is) is what the user is shown. Nothing is
    // written at "error" when formatting succeeds.
    return {"fmt", "--stdin", path, "--config", configPath.string(), "--config-discovery=false", "--log-level", "error"};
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
    return run(text, documentPath, false);
}

std::expected<std::u16string, DprintFormatterError> DprintFormatterService::run(std::u16string_view text,
                                                                                std::u16string_view documentPath,
                                                                                bool lowPriority) const {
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

    RunFolder folder{temporaryFolder() / ("tarnwick-dprint-" + UUID::random().uuidString())};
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

    // The input pipe is ours, so its writing end is a plain descriptor whose close can be
    // checked; the set-up takes the reading end and closes it once the child has it.
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return std::unexpected(platformError(u16(std::error_code(errno, std::system_category()).message())));
    SubprocessSetup setup;
    setup.arguments = {executable.string()};
    for (auto& argument : arguments(documentPath, configPath)) setup.arguments.push_back(std::move(argument));
    // The application's own cache, which `prepare` fills ahead of the first format.
    setup.variables = {{"NO_COLOR", "1"}, {"DPRINT_CACHE_DIR", cacheFolder().string()}};
    setup.lowestPriority = lowPriority;
    setup.inputDescriptor = input[0];
    setup.outputFile = stdoutPath;
    setup.errorFile = stderrPath;
    auto process = Subprocess::start(std::move(setup));
    if (!process) {
        ::close(input[1]);
        return std::unexpected(platformError(u16(process.error())));
    }
    auto closeFailure = DprintInputPipe::writeAllAndClose(input[1], u8(text));
    if (closeFailure) {
        // The formatter may be waiting for the rest of its input: end it rather than wait.
        process->forceExit();
        process->wait();
        return std::unexpected(platformError(u16(*closeFailure)));
    }
    process->wait();
    int status = process->terminationStatus();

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
