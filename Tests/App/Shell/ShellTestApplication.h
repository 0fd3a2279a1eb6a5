#pragma once
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/EditorPreviewView.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Views/Preview/PreviewPane.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/Support/TestSupport.h"

#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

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

// A new window opened on `folder` as the command line opens it, once the folder has been read
// on its worker and the site is shown (or the load has failed).
inline ContentView& openSiteWindow(const std::filesystem::path& folder) {
    ContentView& window = application().openWindow(folder);
    runMainLoopUntil(
        [&] {
            return !window.store().isLoadingSite() &&
                   (!window.store().selectedPageID() || window.detail().editorPane() != nullptr);
        },
        std::chrono::seconds(60));
    return window;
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

// The web view of the window's preview, once the window shows a preview.
inline WebKitWebView* previewWebView(ContentView& window) {
    auto* preview = window.detail().previewPane();
    return preview ? preview->webPreview().webView() : nullptr;
}

// The preview has loaded a page and is idle.
inline bool previewSettled(WebKitWebView* view) { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); }

// Waits for the window's preview web view and, with `settled`, for it to have loaded a page and
// gone idle; nullptr when that does not come.
inline WebKitWebView* waitForPreview(ContentView& window, bool settled = true) {
    WebKitWebView* view = nullptr;
    if (!runMainLoopUntil([&] { return (view = previewWebView(window)) != nullptr; }, std::chrono::seconds(20))) return nullptr;
    if (settled && !runMainLoopUntil([&] { return previewSettled(view); }, std::chrono::seconds(60))) return nullptr;
    return view;
}

// One key as the user types it: `text` inserted at `offset` of the editor's buffer, as one
// user action.
inline void typeInEditor(ContentView& window, int offset, const char* text = "x") {
    auto& buffer = window.detail().editorPane()->editor().buffer();
    buffer.begin_user_action();
    buffer.insert_interactive(buffer.get_iter_at_offset(offset), text, true);
    buffer.end_user_action();
}

} // namespace tarnwick::test
