/*
 * Checks how AppInfo builds its version strings from the keys a replaceable reader returns, that
 * the reader runs again on every use, and that clearing the reader falls back to the build-time
 * constants.
 */
#include "TarnwickApp/Support/AppInfo.h"

#include "TarnwickApp/BuildInfo.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(AppInfo, DisplayVersionFromTheVersionKeys) {
    // Missing keys give the built-in dev version; an empty build number or one equal to the short
    // version is dropped; an empty short version still gets its v.
    struct Case {
        std::optional<AppVersionKeys> keys;
        std::string display;
    } cases[] = {
        {std::nullopt, "v0.7.0-dev"},
        {AppVersionKeys{std::nullopt, std::nullopt}, "v0.7.0-dev"},
        {AppVersionKeys{std::nullopt, "7"}, "v0.7.0-dev (7)"},
        {AppVersionKeys{"1.2", "45"}, "v1.2 (45)"},
        {AppVersionKeys{"2.0", "2.0"}, "v2.0"},
        {AppVersionKeys{"2.0", ""}, "v2.0"},
        {AppVersionKeys{"2.0", std::nullopt}, "v2.0"},
        {AppVersionKeys{"", "3"}, "v (3)"},
    };
    for (const auto& c : cases) {
        AppInfo::setReader([&] { return c.keys; });
        EXPECT_EQ(AppInfo::displayVersion(), c.display);
    }
    int reads = 0;
    // The reader counts its calls, so getting 1.1 and then 1.2 shows nothing is cached.
    AppInfo::setReader([&] {
        ++reads;
        return std::optional<AppVersionKeys>(AppVersionKeys{"1." + std::to_string(reads), std::nullopt});
    });
    EXPECT_EQ(AppInfo::shortVersion(), "1.1");
    EXPECT_EQ(AppInfo::shortVersion(), "1.2") << "read again at every use";

    AppInfo::setReader(nullptr);
    EXPECT_EQ(AppInfo::shortVersion(), buildinfo::shortVersion);
    EXPECT_EQ(AppInfo::buildNumber(), std::string(buildinfo::buildNumber));
}
