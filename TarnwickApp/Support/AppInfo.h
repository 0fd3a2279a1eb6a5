#pragma once
#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

// The version keys of the application, as its build recorded them.
struct AppVersionKeys {
    std::optional<std::string> shortVersion; // absent: no such key
    std::optional<std::string> buildNumber;
};

// The application's version texts, read again from the version keys at every use.
class AppInfo {
public:
    // "0.7.0-dev" when there is no short version.
    static std::string shortVersion();
    static std::optional<std::string> buildNumber();
    // "v" + short version, then " (build)" when the build number is present, not empty and
    // not the short version itself.
    static std::string displayVersion();

    // Where the keys come from: the generated build information unless a test replaces it.
    // An absent result stands for no version keys at all. Passing nullptr restores the default.
    using Reader = std::function<std::optional<AppVersionKeys>()>;
    static void setReader(Reader reader);
    static std::optional<AppVersionKeys> builtInKeys();
};

} // namespace tarnwick
