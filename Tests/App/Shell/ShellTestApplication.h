#pragma once
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>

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

// Closes a window of the application and waits until the application has let it go.
inline void closeWindow(ContentView& window) {
    Gtk::Window* closing = &window;
    window.close();
    runMainLoopUntil([&] {
        const auto windows = application().get_windows();
        return std::find(windows.begin(), windows.end(), closing) == windows.end();
    });
}

} // namespace tarnwick::test
