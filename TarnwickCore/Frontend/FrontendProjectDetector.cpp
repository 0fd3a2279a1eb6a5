/*
 * Decides whether a folder holds a Vite React project by reading its package.json. readWhole loads
 * the file only when it is a regular file. The JSON is parsed without exceptions, and decodeMap
 * checks the four maps used. detect then requires a dev script mentioning vite, plus vite, react
 * and react-dom in any dependency map. Read and format failures become a FrontendDetectionError; a
 * missing, non-regular or non-matching manifest yields an empty optional.
 */
#include "TarnwickCore/Frontend/FrontendProjectDetector.h"

#include "TarnwickCore/Site/RegularFileReader.h"
#include "TarnwickCore/Text/UTF8.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

namespace tarnwick {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using StringMap = std::map<std::string, std::string>;

// The four maps the detector reads; every other key is ignored.
struct PackageManifest {
    std::optional<StringMap> scripts, dependencies, devDependencies, peerDependencies;

    bool hasDependency(const std::string& name) const {
        // A package listed in any one of the three dependency maps counts; scripts is never
        // searched.
        for (const auto* map : {&dependencies, &devDependencies, &peerDependencies}) {
            if (*map && (*map)->contains(name)) return true;
        }
        return false;
    }
};

// A missing key or null leaves the map absent; anything but an object of strings fails.
bool decodeMap(const json& object, const char* key, std::optional<StringMap>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_object()) return false;
    StringMap map;
    for (const auto& [name, value] : it->items()) {
        // One non-string value, such as a version given as a number, makes the whole manifest a
        // format error.
        if (!value.is_string()) return false;
        map[name] = value.get<std::string>();
    }
    out = std::move(map);
    return true;
}

// The manifest is opened without waiting and read only when it is a regular file: none when it
// is a pipe, a socket or a device, as the site's scan passes over such items.
std::expected<std::optional<std::string>, FrontendDetectionError> readWhole(const fs::path& file) {
    auto failure = [&](int code) {
        return std::unexpected(FrontendDetectionError{u"The file \u201C" + u16(file.filename().string()) +
                                                      u"\u201D couldn\u2019t be opened: " + u16(std::strerror(code)) + u"."});
    };
    auto opened = RegularFileReader::openRegular(file);
    // A directory named package.json is an error (EISDIR), while pipes, sockets and devices
    // quietly mean no manifest.
    if (!opened && opened.error().code == RegularFileReader::Failure::notRegular) {
        std::error_code error;
        if (fs::is_directory(file, error)) return failure(EISDIR);
        return std::nullopt;
    }
    if (!opened) return failure(opened.error().code);
    std::string bytes;
    // A nonzero code from readAll goes through strerror, the same way an open failure does.
    if (int code = RegularFileReader::readAll(opened->first.get(), opened->second, bytes); code != 0) return failure(code);
    return bytes;
}

} // namespace

std::expected<std::optional<FrontendProject>, FrontendDetectionError> FrontendProjectDetector::detect(
    const fs::path& rootURL) const {
    fs::path manifestFile = rootURL / "package.json";
    std::error_code ec;
    // A failed existence check, where ec is set, is treated like a missing file: no project and no
    // error.
    if (!fs::exists(manifestFile, ec)) return std::optional<FrontendProject>();

    auto contents = readWhole(manifestFile);
    if (!contents) return std::unexpected(contents.error());
    if (!*contents) return std::optional<FrontendProject>();
    // With exceptions off, malformed JSON parses to a discarded value. That value is not an
    // object, so it takes the corrupt-data path below.
    json document = json::parse(**contents, nullptr, /*allow_exceptions=*/false);
    PackageManifest manifest;
    if (!document.is_object() || !decodeMap(document, "scripts", manifest.scripts) ||
        !decodeMap(document, "dependencies", manifest.dependencies) ||
        !decodeMap(document, "devDependencies", manifest.devDependencies) ||
        !decodeMap(document, "peerDependencies", manifest.peerDependencies)) {
        return std::unexpected(FrontendDetectionError{corruptDataMessage});
    }

    if (!manifest.scripts) return std::optional<FrontendProject>();
    auto dev = manifest.scripts->find("dev");
    if (dev == manifest.scripts->end()) return std::optional<FrontendProject>();
    // This is a plain substring test: any dev script containing "vite", such as "vite --open",
    // passes.
    if (dev->second.find("vite") == std::string::npos) return std::optional<FrontendProject>();
    for (const char* package : {"vite", "react", "react-dom"}) {
        if (!manifest.hasDependency(package)) return std::optional<FrontendProject>();
    }
    // Only the presence of a node_modules directory is checked, not its contents; an error while
    // checking reads as absent.
    bool hasNodeModules = fs::is_directory(rootURL / "node_modules", ec);
    return std::optional<FrontendProject>(
        FrontendProject(FrontendProjectKind::viteReact, rootURL, u16(dev->second), hasNodeModules, toolAvailability));
}

} // namespace tarnwick
