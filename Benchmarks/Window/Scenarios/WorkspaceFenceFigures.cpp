// A fence over a whole page of 20,000 elements through the store: how long handing the records
// to the worker takes, and how long the main loop is held until the result is in place.
#include "Benchmarks/Window/Scenarios/Figures.h"
#include "TarnwickApp/Corvallum/CorvallumStore.h"
#include "TarnwickCore/Corvallum/HTMLTagIndexer.h"
#include "Tests/App/Workspace/WorkspaceStoreFixture.h"

#include <glibmm/main.h>

#include <chrono>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

using WorkspaceFenceFigures = WorkspaceStoreTest;

// The records of a fence over a whole page of 20,000 elements, one per element as the
// collector sends them: the main loop keeps running while they are mapped.
TEST_F(WorkspaceFenceFigures, AWholePageFence) {
    std::string html = "<!doctype html><html><head><title>Large</title></head><body>\n";
    for (int i = 0; i < 2000; ++i) {
        std::string n = std::to_string(i);
        html += "<section class=\"card c" + n + "\"><h2>Section " + n + "</h2><p>Text of " + n +
                " with <b>bold</b> and <a href=\"p" + n + ".html\">a link</a>.</p><ul><li>One</li><li>Two</li>"
                "<li>Three</li></ul><span class=\"badge\" data-label=\"New " + n + "\">Deal</span></section>\n";
    }
    html += "</body></html>\n";
    write("index.html", html);
    store->loadWorkspace(site());
    ASSERT_EQ(store->selectedPageID(), u"index.html");

    std::vector<CorvallumDOMRecord> records;
    double y = 0;
    for (const auto& tag : HTMLTagIndexer().index(store->editorText())) {
        if (tag.tagName == u"html" || tag.tagName == u"head" || tag.tagName == u"title") continue;
        CorvallumDOMRecordFields f;
        f.tagName = tag.tagName;
        f.rect = {0, y += 5, 900, 20};
        f.textSnippet = tag.innerText;
        f.classList = tag.classes;
        for (const auto& [name, attribute] : tag.attributes) f.attributes[name] = attribute.value;
        f.ancestorTags = tag.ancestorTags.names();
        f.ancestorSignatures = f.ancestorTags;
        f.siblingIndex = tag.siblingIndex;
        f.isVisible = true;
        records.emplace_back(std::move(f));
    }
    ASSERT_GE(records.size(), 20000u);

    // A first fence's result is in place, so the measured one also replaces it.
    store->applyCorvallumRecords(records, {0, 0, 1000, y + 50}, u"index.html");
    ASSERT_TRUE(runMainLoopUntil([&] { return store->corvallumStore().result().has_value(); }, std::chrono::seconds(60)));

    double longest = 0;
    auto last = std::chrono::steady_clock::now();
    auto ticks = Glib::signal_timeout().connect(
        [&] {
            auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            return true;
        },
        1);
    size_t recordCount = records.size();
    last = std::chrono::steady_clock::now();
    auto started = last;
    store->applyCorvallumRecords(std::move(records), {0, 0, 1000, y + 100}, u"index.html");
    double handing = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->isMappingCorvallumRecords(); }, std::chrono::seconds(60)));
    double whole = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    ticks.disconnect();
    ASSERT_TRUE(store->corvallumStore().result());
    EXPECT_EQ(store->corvallumStore().result()->selection.fence.height, y + 100);
    EXPECT_GE(store->corvallumStore().result()->candidates.size(), recordCount);
    bench::context("whole-page fence: records", static_cast<double>(recordCount), "");
    bench::figure("whole-page fence: handing the records to the worker", handing, "ms", 50);
    bench::context("whole-page fence: result after", whole, "ms");
    bench::figure("whole-page fence: longest main-loop gap meanwhile", longest, "ms", 50);
}

} // namespace
