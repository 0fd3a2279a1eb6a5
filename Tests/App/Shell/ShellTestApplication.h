#pragma once
#include "TarnwickApp/Shell/TarnwickApplication.h"

namespace tarnwick::test {

// The one application object of a test process, registered (so started up) on first use.
inline TarnwickApp& application() {
    static Glib::RefPtr<TarnwickApp> app = [] {
        auto created = TarnwickApp::create();
        created->register_application();
        return created;
    }();
    return *app;
}

} // namespace tarnwick::test
