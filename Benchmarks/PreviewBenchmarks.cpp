#include "Benchmarks/SiteGenerator.h"
#include "TarnwickCore/Preview/SitePreviewSchemeHandler.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "Tests/Support/ProcessStatus.h"
#include "Tests/Support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

namespace fs = std::filesystem;
using namespace tarnwick;

namespace {

constexpr size_t largeAssetSize = 20 * 1024 * 1024;

// A site folder with one page and a 20 MB asset of random bytes, made once per run.
struct LargeAssetSite {
    test::TemporaryFolder folder;
    fs::path root = folder.path();
    fs::path asset;
    std::optional<SiteMap> map;

    LargeAssetSite() {
        std::ofstream(root / "index.html") << "<h1>Large asset</h1><video src=\"movie.bin\"></video>";
        asset = root / "movie.bin";
        std::string bytes(largeAssetSize, '\0');
        std::mt19937_64 random(7);
        for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            uint64_t value = random();
            std::memcpy(bytes.data() + i, &value, 8);
        }
        std::ofstream(asset, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        map.emplace(*SiteGraphBuilder().build(root));
    }
};

LargeAssetSite& largeAssetSite() {
    static LargeAssetSite site;
    return site;
}

// The baseline: the plainest whole-file read into a string.
std::string readFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    ::fstat(fd, &info);
    std::string out;
    out.resize_and_overwrite(static_cast<size_t>(info.st_size), [&](char* data, size_t size) {
        size_t filled = 0;
        while (filled < size) {
            ssize_t got = ::read(fd, data + filled, size - filled);
            if (got <= 0) break;
            filled += static_cast<size_t>(got);
        }
        return filled;
    });
    ::close(fd);
    return out;
}

// Peak resident memory that `work` adds, measured in a forked child so that earlier runs leave
// no trace.
double peakExtraMegabytes(const std::function<void()>& work) {
    int pipeFDs[2];
    if (::pipe(pipeFDs) != 0) return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFDs[0]);
        // Free blocks left by earlier runs become non-resident, so reusing them counts too.
        malloc_trim(0);
        // Start the high-water mark afresh: a child inherits the parent's.
        std::ofstream("/proc/self/clear_refs") << "5";
        long before = tarnwick::test::statusKilobytes("VmHWM");
        work();
        long kilobytes = tarnwick::test::statusKilobytes("VmHWM") - before;
        [[maybe_unused]] auto written = ::write(pipeFDs[1], &kilobytes, sizeof kilobytes);
        ::_exit(0);
    }
    ::close(pipeFDs[1]);
    long kilobytes = -1;
    [[maybe_unused]] auto got = ::read(pipeFDs[0], &kilobytes, sizeof kilobytes);
    ::close(pipeFDs[0]);
    ::waitpid(child, nullptr, 0);
    return static_cast<double>(kilobytes) / 1024.0;
}

// The bytes the web view gets of a response: its body, or all it reads off the descriptor a
// large file is handed over as.
std::string servedBytes(const SitePreviewResponse& response) {
    if (!response.stream) return response.body;
    std::string bytes(response.streamLength, '\0');
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = ::pread(*response.stream, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
        if (got <= 0) break;
        filled += static_cast<size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace

// Serving a 20 MB asset through the preview scheme's handler: resolve, containment check,
// content type, and the read of the descriptor it hands over (off the main thread in the
// window).
static void BM_PreviewServe20MBAsset(benchmark::State& state) {
    auto& site = largeAssetSite();
    SitePreviewSchemeHandler handler;
    handler.update(std::make_shared<const SiteMap>(*site.map));
    for (auto _ : state) {
        auto response = handler.respond("tarnwick-site://local/movie.bin");
        const std::string bytes = servedBytes(response);
        if (bytes.size() != largeAssetSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * largeAssetSize));
    state.counters["peak_MB"] = peakExtraMegabytes([&] {
        auto response = handler.respond("tarnwick-site://local/movie.bin");
        const std::string bytes = servedBytes(response);
        benchmark::DoNotOptimize(bytes.data());
    });
}
BENCHMARK(BM_PreviewServe20MBAsset)->Unit(benchmark::kMillisecond);

// Baseline for the line above: reading the same file whole, nothing else.
static void BM_PreviewRead20MBAssetBaseline(benchmark::State& state) {
    auto& site = largeAssetSite();
    for (auto _ : state) {
        auto bytes = readFile(site.asset);
        if (bytes.size() != largeAssetSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * largeAssetSize));
    state.counters["peak_MB"] = peakExtraMegabytes([&] {
        auto bytes = readFile(site.asset);
        benchmark::DoNotOptimize(bytes.data());
    });
}
BENCHMARK(BM_PreviewRead20MBAssetBaseline)->Unit(benchmark::kMillisecond);

namespace {

// The 5,000-page generated site, scanned once per run. Small pages: only the map matters here.
const SiteMap& fiveThousandPageMap() {
    static bench::TemporarySite site(5000, 1024);
    static SiteMap map = *SiteGraphBuilder().build(site.root());
    return map;
}

} // namespace

// Handing the preview a new site map (after a rescan): the handler shares the map's route table
// over its 5,000 pages. Two maps alternate so that every update is a change.
static void BM_PreviewUpdateChangedSiteMap5000Pages(benchmark::State& state) {
    auto map = std::make_shared<const SiteMap>(fiveThousandPageMap());
    std::vector<SitePage> fewer(map->pages().begin(), map->pages().end() - 1);
    auto other = std::make_shared<const SiteMap>(map->rootURL(), fewer, map->primaryTree(),
                                                 std::vector<SitePage>{}, SiteMap::LinksByPageID{});
    SitePreviewSchemeHandler handler;
    bool flip = false;
    for (auto _ : state) {
        handler.update(flip ? other : map);
        flip = !flip;
        benchmark::ClobberMemory();
    }
    state.counters["pages"] = static_cast<double>(map->pages().size());
}
BENCHMARK(BM_PreviewUpdateChangedSiteMap5000Pages)->Unit(benchmark::kMicrosecond);

// The common update: the view re-renders with the same 5,000-page map (every keystroke may
// re-render the pane).
static void BM_PreviewUpdateSameSiteMap5000Pages(benchmark::State& state) {
    auto map = std::make_shared<const SiteMap>(fiveThousandPageMap());
    SitePreviewSchemeHandler handler;
    handler.update(map);
    for (auto _ : state) {
        handler.update(map);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PreviewUpdateSameSiteMap5000Pages)->Unit(benchmark::kMicrosecond);

// For scale: serving one page of that site (resolve, containment check, read of a 1 KB file).
static void BM_PreviewServePageOf5000(benchmark::State& state) {
    const SiteMap& map = fiveThousandPageMap();
    SitePreviewSchemeHandler handler;
    handler.update(std::make_shared<const SiteMap>(map));
    for (auto _ : state) {
        auto response = handler.respond("tarnwick-site://local/section4/topic2/page-12.html");
        if (response.statusCode != 200) state.SkipWithError("not served");
        benchmark::DoNotOptimize(response.body.data());
    }
}
BENCHMARK(BM_PreviewServePageOf5000)->Unit(benchmark::kMicrosecond);

