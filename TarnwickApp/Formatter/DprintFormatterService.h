#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Why a format did not produce text; `description()` is shown to the user unchanged.
struct DprintFormatterError {
    enum class Kind {
        unsupportedExtension,  // `detail`: the document path
        missingResource,       // `detail`: the missing name or path
        processFailed,         // `status`, `detail`: the formatter's trimmed error output
        outputDecodingFailed,
        platform,              // `detail`: the system's own description (folder, launch, read)
    };
    Kind kind = Kind::platform;
    std::u16string detail;
    std::int32_t status = 0;

    std::u16string description() const;
    friend bool operator==(const DprintFormatterError&, const DprintFormatterError&) = default;
};

// The formatter that ships with the application: knows where its executable and plugins lie
// under the resource root and whether they are all in place. A plain value, usable from any
// thread.
class DprintFormatterService {
public:
    static constexpr std::string_view version = "0.54.0";

    // `resourceRootURL`: the application's "ThirdParty/dprint" resource folder, or none.
    // `temporaryFolder`: where each run makes its own folder; empty means the system's.
    // `cacheFolder`: where the formatter keeps its plugins compiled; empty means the
    // application's own cache ($XDG_CACHE_HOME/tarnwick/dprint).
    explicit DprintFormatterService(std::optional<std::filesystem::path> resourceRootURL,
                                    std::filesystem::path temporaryFolder = {}, std::filesystem::path cacheFolder = {})
        : resourceRootURL_(std::move(resourceRootURL)), temporaryFolder_(std::move(temporaryFolder)),
          cacheFolder_(std::move(cacheFolder)) {}
    // The application's own resource folder with "ThirdParty/dprint" appended.
    static DprintFormatterService withDefaultResourceRoot();

    const std::optional<std::filesystem::path>& resourceRootURL() const { return resourceRootURL_; }
    std::filesystem::path temporaryFolder() const;
    std::filesystem::path cacheFolder() const;

    // Lower-case extensions without their dot.
    static const std::set<std::u16string>& supportedExtensions();
    // Whether the lower-cased extension of `documentPath` is one the formatter handles.
    static bool supportsPath(std::u16string_view documentPath);

    // The root is set, the executable for this host is executable and every plugin is readable.
    bool isAvailableForCurrentHost() const;

    // Formats `text` as the file `documentPath` (relative to the site, its extension picks the
    // plugin) by running the formatter once with a throw-away configuration in a folder of its
    // own under the temporary folder, which is removed on every way out. Blocking: call it
    // off the main thread.
    std::expected<std::u16string, DprintFormatterError> format(std::u16string_view text,
                                                               std::u16string_view documentPath) const;

    // The formatter compiles its plugins on its first run, which takes many seconds; later runs
    // find them in the cache. `prepare` runs it once on a tiny text of each plugin's kind, at
    // the lowest processor priority, and notes in the cache that it is ready. Blocking.
    std::expected<void, DprintFormatterError> prepare() const;
    // Whether `prepare` has filled the cache for this formatter and these plugins.
    bool isPrepared() const;

    // "x86_64-unknown-linux-gnu" or "aarch64-unknown-linux-gnu": the executable's folder.
    static std::string_view hostTriple();
    static std::filesystem::path executablePath(const std::filesystem::path& root);
    static std::vector<std::filesystem::path> pluginURLs(const std::filesystem::path& root);
    // The formatter's arguments for one run. A path that starts with "-" is handed over as
    // "./" + path, so the formatter never reads it as an option; a ".htm" page as ".html".
    static std::vector<std::string> arguments(std::u16string_view documentPath, const std::filesystem::path& configPath);

private:
    std::optional<std::filesystem::path> resourceRootURL_;
    std::filesystem::path temporaryFolder_;
    std::filesystem::path cacheFolder_;

    std::expected<std::u16string, DprintFormatterError> run(std::u16string_view text, std::u16string_view documentPath,
                                                            bool lowPriority) const;
    std::filesystem::path preparedMarker() const;
};

} // namespace tarnwick
