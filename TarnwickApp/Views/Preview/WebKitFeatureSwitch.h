#pragma once
#include <webkit/webkit.h>

#include <string_view>

namespace tarnwick {

// Turns one of the engine's features (by its identifier, as WebKit lists them) on or off for
// a web view's settings. False when this engine has no such feature.
bool setWebKitFeature(WebKitSettings* settings, std::string_view identifier, bool enabled);

} // namespace tarnwick
