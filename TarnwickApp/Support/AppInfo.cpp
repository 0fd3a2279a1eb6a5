/*
 * Works out the version texts on each call from a replaceable reader, falling back to the build's
 * compiled-in keys while no reader is set.
 */
#include "TarnwickApp/Support/AppInfo.h"

#include "TarnwickApp/BuildInfo.h"

namespace tarnwick {

namespace {

AppInfo::Reader& reader() {
    static AppInfo::Reader current;
    return current;
}

std::optional<AppVersionKeys> keys() {
    // An empty reader, as after setReader(nullptr), means the built-in keys.
    if (reader()) return reader()();
    return AppInfo::builtInKeys();
}

} // namespace

std::optional<AppVersionKeys> AppInfo::builtInKeys() {
    return AppVersionKeys{std::string(buildinfo::shortVersion), std::string(buildinfo::buildNumber)};
}

void AppInfo::setReader(Reader newReader) { reader() = std::move(newReader); }

std::string AppInfo::shortVersion() {
    auto info = keys();
    if (info && info->shortVersion) return *info->shortVersion;
    return "0.7.0-dev";
}

std::optional<std::string> AppInfo::buildNumber() {
    auto info = keys();
    // Keys that are present but lack a build number also give none.
    if (info) return info->buildNumber;
    return std::nullopt;
}

std::string AppInfo::displayVersion() {
    std::string version = shortVersion();
    std::string text = "v" + version;
    auto build = buildNumber();
    // Example: short version "1.2" with build "45" gives "v1.2 (45)"; build "1.2" or "" gives just
    // "v1.2".
    if (build && !build->empty() && *build != version) text += " (" + *build + ")";
    return text;
}

} // namespace tarnwick
