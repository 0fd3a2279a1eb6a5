// Formatting with the shipped dprint, against running the same dprint command by hand: the same
// executable, arguments and configuration, its input read from a file and its output written
// to one. "First run" starts each run with an empty dprint cache, so dprint compiles its
// plugins; later runs find them compiled.
#include "TarnwickApp/Formatter/DprintFormatterService.h"
#include "TarnwickApp/Settings/UserDefaults.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/MainLoopGapMeter.h"
#include "Tests/Support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <stdlib.h>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

using Folder = test::TemporaryFolder;

// About 1 MB of unformatted markup, with a style sheet and a script for the embedded plugins.
std::string megabytePage() {
    std::string text = "<!doctype html>\n<html><head><title>Large</title>\n"
                       "<style>body{margin:0;font:14px sans-serif}.row{padding:2px 4px;color:#333}</style>\n"
                       "<script>const rows=document.querySelectorAll('.row');rows.forEach(r=>r.title=r.textContent)</script>\n"
                       "</head><body><main>\n";
    for (int i = 0; text.size() < 1024 * 1024; ++i)
        text += "<div class=\"row\"><p>Line " + std::to_string(i) +
                " of a large page, with <b>bold</b> and <a href=\"page" + std::to_string(i % 40) +
                ".html\">a link</a>.</p></div>\n";
    return text + "</main></body></html>\n";
}

// 10,000 lines of unformatted TypeScript.
std::string tenThousandLinesOfTypeScript() {
    std::string text;
    for (int i = 0; i < 1250; ++i) {
        auto n = std::to_string(i);
        text += "export interface Item" + n + " {id:number;name:string;tags?:string[]}\n"
                "export function makeItem" + n + "(id:number,name:string):Item" + n + "{\n"
                "  const item:Item" + n + "={id,name,tags:[ \"a\",\"b\" ]};\n"
                "  if(id>10){item.tags?.push(\"big\")}\n"
                "  return item}\n"
                "export class Store" + n + "{private items:Item" + n + "[]=[];\n"
                "add(item:Item" + n + "){this.items.push(item);return this.items.length}\n"
                "find(id:number){return this.items.find(i=>i.id===id)}}\n";
    }
    return text;
}

const DprintFormatterService& shipped() {
    static const DprintFormatterService service = [] {
        auto made = DprintFormatterService::withDefaultResourceRoot();
        if (!made.isAvailableForCurrentHost()) throw std::runtime_error("the staged dprint is missing");
        return made;
    }();
    return service;
}

// The same command, run by hand: the configuration written once, stdin from a file.
struct ByHand {
    Folder folder;
    fs::path config = folder.path() / "dprint.json";
    fs::path input = folder.path() / "input";
    fs::path output = folder.path() / "stdout.txt";
    std::vector<std::string> argv;

    ByHand(const std::string& text, const std::u16string& documentPath) {
        nlohmann::ordered_json json = nlohmann::ordered_json::object();
        for (const char* key : {"json", "malva", "markdown", "markup"}) json[key] = nlohmann::json::object();
        json["plugins"] = nlohmann::json::array();
        for (const auto& plugin : DprintFormatterService::pluginURLs(*shipped().resourceRootURL()))
            json["plugins"].push_back(plugin.string());
        json["typescript"] = nlohmann::json::object();
        std::ofstream(config) << json.dump(2);
        std::ofstream(input, std::ios::binary) << text;
        argv.push_back(DprintFormatterService::executablePath(*shipped().resourceRootURL()).string());
        for (auto& argument : DprintFormatterService::arguments(documentPath, config)) argv.push_back(argument);
    }
    void run() const {
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
        g_subprocess_launcher_setenv(launcher, "NO_COLOR", "1", TRUE);
        g_subprocess_launcher_set_stdin_file_path(launcher, input.c_str());
        g_subprocess_launcher_set_stdout_file_path(launcher, output.c_str());
        std::vector<const char*> raw;
        for (const auto& argument : argv) raw.push_back(argument.c_str());
        raw.push_back(nullptr);
        GSubprocess* process = g_subprocess_launcher_spawnv(launcher, raw.data(), nullptr);
        g_object_unref(launcher);
        if (!process || !g_subprocess_wait_check(process, nullptr, nullptr)) throw std::runtime_error("dprint failed");
        g_object_unref(process);
    }
};

// A private dprint cache; `fresh()` empties it so the next run compiles the plugins again.
struct Cache {
    Folder folder;
    Cache() { g_setenv("XDG_CACHE_HOME", folder.path().c_str(), TRUE); }
    void fresh() const {
        std::error_code error;
        fs::remove_all(folder.path() / "dprint", error);
    }
};

const std::string& page() {
    static const std::string text = megabytePage();
    return text;
}
const std::string& script() {
    static const std::string text = tenThousandLinesOfTypeScript();
    return text;
}

// One iteration runs the service and the command by hand once each, in turns, so both meet
// the same load; the counters are the mean milliseconds of each and their ratio.
void formatPaired(benchmark::State& state, const std::string& text, const std::u16string& path, bool firstRun) {
    Cache cache;
    auto utf16 = u16(text);
    ByHand command(text, path);
    if (!firstRun) command.run();
    auto timed = [&](auto&& run) {
        if (firstRun) cache.fresh();
        auto start = std::chrono::steady_clock::now();
        run();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    double service = 0, byHand = 0;
    int turn = 0;
    for (auto _ : state) {
        auto runService = [&] {
            auto result = shipped().format(utf16, path);
            if (!result) state.SkipWithError(u8(result.error().description()).c_str());
        };
        if (turn++ % 2 == 0) {
            service += timed(runService);
            byHand += timed([&] { command.run(); });
        } else {
            byHand += timed([&] { command.run(); });
            service += timed(runService);
        }
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["serviceMs"] = service / n;
    state.counters["byHandMs"] = byHand / n;
    state.counters["ratio"] = service / byHand;
    state.counters["inputKB"] = static_cast<double>(text.size()) / 1024;
}

} // namespace

static void BM_Dprint_Html1MB_FirstRun(benchmark::State& s) { formatPaired(s, page(), u"large.html", true); }
static void BM_Dprint_Html1MB_LaterRuns(benchmark::State& s) { formatPaired(s, page(), u"large.html", false); }
static void BM_Dprint_Ts10kLines_FirstRun(benchmark::State& s) { formatPaired(s, script(), u"large.ts", true); }
static void BM_Dprint_Ts10kLines_LaterRuns(benchmark::State& s) { formatPaired(s, script(), u"large.ts", false); }
BENCHMARK(BM_Dprint_Html1MB_FirstRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Dprint_Html1MB_LaterRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_Dprint_Ts10kLines_FirstRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_Dprint_Ts10kLines_LaterRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

// The window's side of formatting the 1 MB page through the store: the longest time the main
// loop did not turn between the click and the applied result (the result itself is applied
// on the main thread: the new text, its undo snapshot and the autosave).
static void BM_Dprint_Html1MB_StoreFormat_LongestMainLoopStall(benchmark::State& state) {
    Cache cache;
    Folder root;
    UserDefaults defaults{root.path() / "defaults.json"};
    WorkspaceRecentProjectsStore recent{defaults};
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(root.path() / "index.html") << page();
        WorkspaceStore store(recent, shipped());
        store.loadWorkspace(root.path());
        while (store.isLoadingSite()) g_main_context_iteration(nullptr, TRUE);
        state.ResumeTiming();
        store.formatSelectedDocument();
        test::MainLoopGapMeter gaps;
        while (store.isFormattingDocument())
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
        longest = std::max(longest, gaps.longest());
    }
    state.counters["longestStallMs"] = longest;
}
BENCHMARK(BM_Dprint_Html1MB_StoreFormat_LongestMainLoopStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
