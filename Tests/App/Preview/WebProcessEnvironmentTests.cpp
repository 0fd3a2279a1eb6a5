#include "TarnwickApp/Views/Preview/WebProcessEnvironment.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

TEST(WebProcessEnvironment, BusAddressesTheSandboxCanUse) {
    struct Case {
        const char* address;
        std::optional<std::string> usable;
    };
    const Case cases[] = {
        // The accessibility bus of a home with "+" in its name and no runtime folder.
        {"unix:path=/home/a%2bb/.cache/at-spi/bus_0,guid=7e52", "unix:path=/home/a+b/.cache/at-spi/bus_0,guid=7e52"},
        {"unix:path=/run/user/1000/at-spi/bus", "unix:path=/run/user/1000/at-spi/bus"},
        {"unix:path=/home/caf%c3%a9%20x/bus", "unix:path=/home/caf\xc3\xa9 x/bus"},
        // Only file names are read as such: other values keep their escapes.
        {"unix:abstract=/tmp/dbus-a%2bb,guid=1", "unix:abstract=/tmp/dbus-a%2bb,guid=1"},
        {"tcp:host=127.0.0.1,port=4000;unix:path=/a%2bb/bus", "tcp:host=127.0.0.1,port=4000;unix:path=/a+b/bus"},
        {"unix:tmpdir=/tmp%2bx", "unix:tmpdir=/tmp%2bx"},
        // What an address cannot carry unescaped.
        {"unix:path=/a%2cb/bus", std::nullopt},
        {"unix:path=/a%3bb/bus", std::nullopt},
        {"unix:path=/a%3db/bus", std::nullopt},
        {"unix:path=/a%25b/bus", std::nullopt},
        {"unix:path=/a%0ab/bus", std::nullopt},
        {"unix:path=/a%2", std::nullopt},
        {"unix:path=/a%zzb", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sandboxUsableBusAddress(c.address), c.usable) << c.address;
}

} // namespace
