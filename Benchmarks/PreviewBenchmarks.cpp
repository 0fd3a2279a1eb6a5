#include "TarnwickCore/Preview/SitePreviewSchemeHandler.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"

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
    fs::path root;
    fs::path asset;
    std::optional<SiteMap> map;

    LargeAssetSite() {
        std::string pattern = (fs::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
        root = fs::canonical(mkdtemp(pattern.data()));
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
    ~LargeAssetSite() {
        std::error_code ec;
        fs::remove_all(root, ec);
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

long highWaterKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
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
        long before = highWaterKilobytes();
        work();
        long kilobytes = highWaterKilobytes() - before;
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

} // namespace

// Serving a 20 MB asset through the preview scheme's handler: resolve, containment check,
// content type and the whole-file read that WebKit then gets without a copy.
static void BM_PreviewServe20MBAsset(benchmark::State& state) {
    auto& site = largeAssetSite();
    SitePreviewSchemeHandler handler;
    handler.update(&*site.map);
    for (auto _ : state) {
        auto response = handler.respond("tarnwick-site://local/movie.bin");
        if (response.body.size() != largeAssetSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(response.body.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * largeAssetSize));
    state.counters["peak_MB"] = peakExtraMegabytes([&] {
        auto response = handler.respond("tarnwick-site://local/movie.bin");
        benchmark::DoNotOptimize(response.body.data());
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
