#include "TarnwickCore/Text/SharedText.h"
#include "TarnwickCore/Text/UTF8.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

// Strict decoding of 1 MB of mixed text, the cost of opening a large page.
static void BM_StrictUTF8Decode1MB(benchmark::State& state) {
    std::string text;
    while (text.size() < 1'000'000) text += "<p class=\"x\">caf\xC3\xA9 \xF0\x9F\x98\x80 text</p>\n";
    for (auto _ : state) {
        auto decoded = tarnwick::UTF8::decode(text);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StrictUTF8Decode1MB);

// The bytes an autosave writes for a 1 MB page held as a shared text: straight from its chunks,
// beside the former way (the page as one UTF-16 string first, then ICU into a zero-filled buffer
// three times its length). Freed memory goes back to the system between rounds, as the autosave
// does after each write, so each round pays its fresh pages as a keystroke's save does.
namespace {
tarnwick::SharedText sharedPage() {
    std::u16string text;
    while (text.size() < 1'000'000) text += u"<p class=\"x\">caf\u00E9 \U0001F600 text</p>\n";
    return tarnwick::SharedText(text).replacing(500'000, 0, u"x");
}
} // namespace

static void BM_AutosaveBytes1MB_FromChunks(benchmark::State& state) {
    const auto page = sharedPage();
    for (auto _ : state) {
        auto bytes = tarnwick::UTF8::encode(page);
        benchmark::DoNotOptimize(bytes.data());
        state.PauseTiming();
        bytes = {};
        malloc_trim(0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AutosaveBytes1MB_FromChunks);

static void BM_AutosaveBytes1MB_ThroughOneString(benchmark::State& state) {
    const auto page = sharedPage();
    for (auto _ : state) {
        auto bytes = tarnwick::UTF8::encode(std::u16string_view(page.string()));
        benchmark::DoNotOptimize(bytes.data());
        state.PauseTiming();
        bytes = {};
        malloc_trim(0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AutosaveBytes1MB_ThroughOneString);
