#include "TarnwickCore/Text/UTF8.h"

#include <benchmark/benchmark.h>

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
