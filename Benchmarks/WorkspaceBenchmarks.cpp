// The store's share of typing and of opening a large site.
#include "Benchmarks/SiteGenerator.h"
#include "TarnwickApp/Settings/UserDefaults.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Text/SharedText.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <stdlib.h>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

using TemporaryRoot = test::TemporaryFolder;

// A page of about 1 MB: many short lines of markup.
std::string largePage() {
    std::string text = "<!doctype html>\n<html><head><title>Large</title></head><body>\n";
    for (int i = 0; text.size() < 1024 * 1024; ++i)
        text += "<p class=\"row\">Line " + std::to_string(i) + " of a large page, with caf\xC3\xA9 text.</p>\n";
    return text + "</body></html>\n";
}

struct Workspace {
    TemporaryRoot root;
    UserDefaults defaults{root.path() / "defaults.json"};
    WorkspaceRecentProjectsStore recent{defaults};
    std::unique_ptr<WorkspaceStore> store =
        std::make_unique<WorkspaceStore>(recent, DprintFormatterService(std::nullopt));
};

} // namespace

// Baseline: one copy of the page's UTF-16 text, the least any binding of the text costs.
static void BM_CopyOneMegabyteText(benchmark::State& state) {
    auto text = u16(largePage());
    for (auto _ : state) {
        std::u16string copy = text;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CopyOneMegabyteText)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One keystroke's work of the store on a 1 MB page: the editor hands over its text, the store
// records the undo snapshot, updates the edit session, counts the generation and restarts the
// autosave debounce. The new text is made outside the timed region, as the editor's buffer makes
// it: the store's shared text with one character inserted, sharing every other chunk.
static void BM_KeystrokeOnOneMegabytePage(benchmark::State& state) {
    Workspace workspace;
    std::ofstream(workspace.root.path() / "index.html") << largePage();
    workspace.store->loadWorkspace(workspace.root.path());
    while (workspace.store->isLoadingSite()) g_main_context_iteration(nullptr, TRUE);
    const size_t size = workspace.store->editorSharedText().size();
    size_t position = size / 2;
    int keystroke = 0;
    std::vector<double> microseconds;
    for (auto _ : state) {
        state.PauseTiming();
        const char16_t key = static_cast<char16_t>(u'a' + keystroke++ % 26);
        SharedText next = workspace.store->editorSharedText().replacing(position, 0, std::u16string_view(&key, 1));
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        workspace.store->setEditorText(std::move(next));
        workspace.store->editorTextDidChange();
        microseconds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    // The figure that matters is the typical keystroke, not the mean: report the median.
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["median_us"] = microseconds[microseconds.size() / 2];
    state.counters["p90_us"] = microseconds[microseconds.size() * 9 / 10];
    state.counters["bytes"] = static_cast<double>(size * 2);
}
BENCHMARK(BM_KeystrokeOnOneMegabytePage)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Opening the generated 5,000-page site, against the bare scan of the same folder.
static void BM_ScanFiveThousandPageSite(benchmark::State& state) {
    TemporaryRoot root;
    bench::generateSite(root.path(), 5000);
    SiteGraphBuilder builder;
    for (auto _ : state) benchmark::DoNotOptimize(builder.build(root.path()));
}
BENCHMARK(BM_ScanFiveThousandPageSite)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_LoadFiveThousandPageSiteIntoTheStore(benchmark::State& state) {
    Workspace workspace;
    bench::generateSite(workspace.root.path() / "site", 5000);
    for (auto _ : state) {
        // The folder is read on a worker; the load ends when its result has been applied.
        workspace.store->loadWorkspace(workspace.root.path() / "site");
        while (workspace.store->isLoadingSite()) g_main_context_iteration(nullptr, TRUE);
    }
    state.counters["documents"] = static_cast<double>(workspace.store->editableDocuments().size());
}
BENCHMARK(BM_LoadFiveThousandPageSiteIntoTheStore)->Unit(benchmark::kMillisecond)->Iterations(3);
