#pragma once
#include "TarnwickApp/Shell/ContentView.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/LargePages.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::test {

// A window on a 1 MB catalogue page, typed into one key at a time in the text of the first item:
// each key is saved and shown in the preview before the next, as a user's typing with pauses.
// Shown with GTK's Cairo renderer, as the peer editors were measured: the virtual display's only
// GL is a software one whose buffers would swamp the memory figures.
class OneMegabyteTyping {
public:
    using Clock = std::chrono::steady_clock;

    OneMegabyteTyping() { g_setenv("GSK_RENDERER", "cairo", TRUE); }
    ~OneMegabyteTyping() {
        if (loadHandler_) g_signal_handler_disconnect(view, loadHandler_);
        if (window) closeWindow(*window);
    }
    OneMegabyteTyping(const OneMegabyteTyping&) = delete;
    OneMegabyteTyping& operator=(const OneMegabyteTyping&) = delete;

    // Opens the window and waits until its preview has loaded the page.
    ::testing::AssertionResult open() {
        window = &test::openSiteWindow(site.path());
        view = waitForPreview(*window);
        if (!view) return ::testing::AssertionFailure() << "the preview did not load the page";
        if (!window->detail().editorPane()) return ::testing::AssertionFailure() << "the window shows no editor";
        loadHandler_ = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                            if (event == WEBKIT_LOAD_FINISHED)
                                                static_cast<std::vector<Clock::time_point>*>(data)->push_back(Clock::now());
                                        }),
                                        &finishedLoads_);
        return ::testing::AssertionSuccess();
    }

    // Types the next key and waits until the file holds it and the preview has loaded the
    // saved page.
    ::testing::AssertionResult typeKey() {
        const std::string before = readFile(path);
        typeInEditor(*window, where + keys);
        ++keys;
        std::optional<Clock::time_point> saved;
        const bool shown = runMainLoopUntil(
            [&] {
                if (!saved && readFile(path) != before) saved = Clock::now();
                return saved && !finishedLoads_.empty() && finishedLoads_.back() >= *saved && !webkit_web_view_is_loading(view);
            },
            std::chrono::seconds(20));
        if (!shown) return ::testing::AssertionFailure() << "key " << keys << " was not saved and shown in the preview";
        return ::testing::AssertionSuccess();
    }

    TemporaryFolder site;
    const std::string page = oneMegabyteCatalogue();
    const std::filesystem::path path = site.write("index.html", page);
    const int where = static_cast<int>(page.find("Text of item 0")) + 4;
    ContentView* window = nullptr;
    WebKitWebView* view = nullptr;
    int keys = 0; // typed so far

private:
    std::vector<Clock::time_point> finishedLoads_;
    gulong loadHandler_ = 0;
};

} // namespace tarnwick::test
