// What the check against other programs' changes adds to writing a page: one 1 MB page written
// the way the autosave writes it (temporary file, fsync, rename), without a guard, with a guard
// whose file is unchanged (a stat), and with one whose file was touched since (the file read and
// compared as well). The per-event check of a watched page is its stat alone.
#include "TarnwickApp/Support/FileWriteQueue.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <memory>
#include <string>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

std::string megabytePage() {
    std::string text = "<!doctype html>\n<html><body>\n";
    for (int i = 0; text.size() < 1024 * 1024; ++i)
        text += "<p class=\"row\">Line " + std::to_string(i) + " of a large page, with caf\xC3\xA9 text.</p>\n";
    return text + "</body></html>\n";
}

enum class Guard { none, unchanged, touched };

void writePage(benchmark::State& state, Guard guard) {
    test::TemporaryFolder folder;
    const std::string bytes = megabytePage();
    const SharedText text(*UTF8::decode(bytes));
    const fs::path page = folder.write("index.html", bytes);
    FileWriteQueue queue;
    auto record = std::make_shared<FileDiskRecord>(FileDiskRecord::State{FileStamp::ofPath(page), text});
    for (auto _ : state) {
        if (guard == Guard::touched) {
            state.PauseTiming();
            record->set({FileStamp{}, text});  // a stamp the file no longer has: its text decides
            state.ResumeTiming();
        }
        auto written = guard == Guard::none ? queue.writeBytesNow(page, bytes, folder.path())
                                            : queue.writeBytesNow(page, bytes, folder.path(), FileWriteGuard{record, text});
        if (!written) state.SkipWithError(written.error().description().c_str());
    }
}

} // namespace

static void BM_WriteOneMegabytePageUnguarded(benchmark::State& state) { writePage(state, Guard::none); }
BENCHMARK(BM_WriteOneMegabytePageUnguarded)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_WriteOneMegabytePageGuardedUnchanged(benchmark::State& state) { writePage(state, Guard::unchanged); }
BENCHMARK(BM_WriteOneMegabytePageGuardedUnchanged)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_WriteOneMegabytePageGuardedTouched(benchmark::State& state) { writePage(state, Guard::touched); }
BENCHMARK(BM_WriteOneMegabytePageGuardedTouched)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The check a watched page's event or the window's focus costs while the file is unchanged.
static void BM_StampOfAPage(benchmark::State& state) {
    test::TemporaryFolder folder;
    const fs::path page = folder.write("index.html", megabytePage());
    for (auto _ : state) benchmark::DoNotOptimize(FileStamp::ofPath(page));
}
BENCHMARK(BM_StampOfAPage)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
