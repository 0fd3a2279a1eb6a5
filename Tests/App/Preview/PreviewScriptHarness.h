#pragma once
#include "TarnwickApp/Views/Preview/WebPreviewView.h"
#include "TarnwickCore/Preview/SitePreviewURL.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/WebViewScript.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::test {

// A preview in a window on the virtual display over a small site written by the test, with
// every callback of the preview recorded.
class PreviewScriptHarness {
public:
    struct Fence {
        std::vector<CorvallumDOMRecord> records;
        CorvallumRect fence;
        std::u16string pageID;
    };
    struct Answer {
        std::optional<PageInspectionSnapshot> snapshot;
        std::u16string error;
        UUID token;
    };

    explicit PreviewScriptHarness(int width = 900, int height = 700) {
        window.set_default_size(width, height);
        window.set_child(preview);
        window.present();
        g_signal_connect(preview.webView(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
            if (event == WEBKIT_LOAD_FINISHED) ++static_cast<PreviewScriptHarness*>(self)->finishedLoads;
        }), this);
        inputs.onPreviewScrolled = [this] { ++scrolled; };
        inputs.onCorvallumRecords = [this](const std::vector<CorvallumDOMRecord>& records, const CorvallumRect& fence,
                                           const std::u16string& pageID) { fences.push_back({records, fence, pageID}); };
        inputs.onPageInspectionSnapshot = [this](const PageInspectionSnapshot& snapshot, const UUID& token) {
            answers.push_back({snapshot, u"", token});
        };
        inputs.onPageInspectionError = [this](const std::u16string& message, const UUID& token) {
            answers.push_back({std::nullopt, message, token});
        };
    }
    ~PreviewScriptHarness() {
        g_signal_handlers_disconnect_by_data(preview.webView(), this);
        window.unset_child();
    }

    // Writes the pages, scans the site and shows `page`, waiting for its load (and the scripts
    // the finished load starts) to finish.
    void open(const std::vector<std::pair<std::string, std::string>>& files, const std::u16string& page) {
        for (const auto& [path, text] : files) folder.write(path, text);
        auto scanned = SiteGraphBuilder().build(folder.path());
        ASSERT_TRUE(scanned.has_value());
        map = std::make_shared<const SiteMap>(std::move(*scanned));
        show(page);
    }

    void show(const std::u16string& page) {
        auto found = map->page(page);
        ASSERT_TRUE(found.has_value()) << u8(page);
        int before = finishedLoads;
        inputs.previewTarget = PreviewTarget::staticPage(page, SitePreviewURL::url(*found));
        inputs.siteMap = map;
        inputs.currentDocumentID = page;
        inputs.reloadToken = UUID::random();
        preview.update(inputs);
        ASSERT_TRUE(runMainLoopUntil([&] { return finishedLoads > before; }, std::chrono::seconds(60)));
        // The observer and the directive are evaluated after the load: let them land.
        evaluate("return true;");
    }

    void update() { preview.update(inputs); }

    // Runs a function body (which may await) and gives back the JSON text of its value.
    std::string evaluate(const std::string& body) { return evaluateFunctionBody(preview.webView(), body); }

    WebPreviewCoordinator& coordinator() { return preview.coordinator(); }

    // Fences `fence` through the coordinator and waits for its records.
    Fence fence(const CorvallumRect& fence) {
        size_t before = fences.size();
        coordinator().runFenceAndDispatch(fence);
        EXPECT_TRUE(runMainLoopUntil([&] { return fences.size() > before; }, std::chrono::seconds(60)));
        return fences.empty() ? Fence{} : fences.back();
    }

    TemporaryFolder folder;
    std::shared_ptr<const SiteMap> map;
    Gtk::Window window;
    WebPreviewView preview;
    WebPreviewInputs inputs{.previewTarget = PreviewTarget::unavailable(u"Select a page to preview.")};
    int finishedLoads = 0;
    int scrolled = 0;
    std::vector<Fence> fences;
    std::vector<Answer> answers;
};

} // namespace tarnwick::test
