/*
 * Maps each preview state kind to the pane's text; unsupported and failed show their stored
 * message, and the others show fixed phrases.
 */
#include "TarnwickCore/Frontend/FrontendPreviewState.h"

#include "TarnwickCore/Text/UTF8.h"

namespace tarnwick {

std::u16string FrontendPreviewState::displayText() const {
    switch (kind) {
    case Kind::unsupported:
    case Kind::failed: return message;
    // With no URL, the text ends right after "Running at ".
    case Kind::running: return u"Running at " + (url ? u16(url->absoluteString()) : std::u16string());
    case Kind::needsInstall: return u"Dependencies not installed";
    case Kind::ready: return u"Ready to start";
    case Kind::installing: return u"Installing dependencies...";
    case Kind::stopped: return u"Preview stopped";
    }
    return {};
}

} // namespace tarnwick
