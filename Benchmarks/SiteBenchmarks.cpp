#include "Benchmarks/SiteGenerator.h"
#include "TarnwickCore/Site/HTMLLinkExtractor.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Site/SiteRouteResolver.h"
#include "TarnwickCore/Site/UnifiedDiff.h"
#include "TarnwickCore/Text/UTF8.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>

using namespace tarnwick;

namespace {

const bench::TemporarySite& site5000() {
    static bench::TemporarySite site(5000, 10 * 1024);
    return site;
}

// The baseline: every page's bytes, read the way the scan reads them.
size_t readAllPages(const bench::GeneratedSite& site) {
    size_t total = 0;
    std::string bytes;
    char buffer[65536];
    for (const auto& path : site.pagePaths) {
        int fd = ::open((site.root / path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        bytes.clear();
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        total += bytes.size();
    }
    return total;
}

double secondsOf(const std::function<void()>& work, int repeats = 3) {
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Growth of the peak resident size while `work` runs, in a child process so earlier
// benchmarks' peaks do not hide it. In megabytes.
double peakGrowthMB(const std::function<void()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        work();
        getrusage(RUSAGE_SELF, &after);
        long grownKB = after.ru_maxrss - before.ru_maxrss;
        (void)!write(fds[1], &grownKB, sizeof grownKB);
        _exit(0);
    }
    close(fds[1]);
    long grownKB = -1024;
    (void)!read(fds[0], &grownKB, sizeof grownKB);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return static_cast<double>(grownKB) / 1024.0;
}

} // namespace

static void BM_SiteReadPageBytes5000(benchmark::State& state) {
    const auto& site = site5000().site();
    for (auto _ : state) benchmark::DoNotOptimize(readAllPages(site));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * site.pageBytes));
}
BENCHMARK(BM_SiteReadPageBytes5000)->Unit(benchmark::kMillisecond);

// The whole scan: discovery, titles, links, tree. `xRead` is its time over the time of reading
// the same files' bytes, measured in the same run.
static void BM_SiteScan5000(benchmark::State& state) {
    const auto& site = site5000().site();
    double readSeconds = secondsOf([&] { benchmark::DoNotOptimize(readAllPages(site)); }, 5);
    double scanTotal = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto map = SiteGraphBuilder().build(site.root);
        scanTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!map || map->pages().size() != site.pagePaths.size()) state.SkipWithError("scan failed");
        benchmark::DoNotOptimize(map);
    }
    state.counters["xRead"] = scanTotal / static_cast<double>(state.iterations()) / readSeconds;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * site.pageBytes));
}
BENCHMARK(BM_SiteScan5000)->Unit(benchmark::kMillisecond);

// Resolutions per second of every href of every page, from its page, as the scan makes them.
static void BM_SiteRouteResolution(benchmark::State& state) {
    const auto& site = site5000().site();
    auto map = SiteGraphBuilder().build(site.root);
    if (!map) {
        state.SkipWithError("scan failed");
        return;
    }
    struct Link {
        std::u16string href;
        std::u16string from;
    };
    std::vector<Link> links;
    HTMLLinkExtractor extractor;
    for (const auto& page : map->pages()) {
        std::ifstream in(page.url(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (auto& href : extractor.hrefs(u16(bytes))) links.push_back({std::move(href), page.relativePath()});
    }
    const bool pagesOnly = state.range(0) == 1;
    if (pagesOnly) {
        auto resolver = map->routeResolver();
        std::erase_if(links, [&](const Link& link) {
            return resolver.resolve(link.href, link.from).kind != ResolvedSiteResource::Kind::localPage;
        });
    }
    SiteRouteResolver resolver = map->routeResolver();
    size_t i = 0;
    for (auto _ : state) {
        const auto& link = links[i++ % links.size()];
        benchmark::DoNotOptimize(resolver.resolve(link.href, link.from));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel(pagesOnly ? "links to pages" : "every link (pages, assets, missing, outside)");
}
BENCHMARK(BM_SiteRouteResolution)->Arg(0)->Arg(1);

namespace {

std::u16string numberedPage(size_t lines, unsigned seed, double changedFraction, const std::u16string* base = nullptr) {
    std::mt19937 random(seed);
    std::u16string text;
    for (size_t i = 0; i < lines; ++i) {
        bool changed = base && std::uniform_real_distribution<double>(0, 1)(random) < changedFraction;
        std::string line = "    <p class=\"row\">Line " + std::to_string(i) + (changed ? " edited" : "") + " of the page</p>";
        if (i) text += u'\n';
        text += u16(line);
    }
    return text;
}

void diffBenchmark(benchmark::State& state, const std::u16string& oldText, const std::u16string& newText) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(UnifiedDiff::make(oldText, newText, u"page.html", u"opened", u"current"));
    }
    state.counters["peakMB"] =
        peakGrowthMB([&] { benchmark::DoNotOptimize(UnifiedDiff::make(oldText, newText, u"page.html", u"opened", u"current")); });
}

} // namespace

static void BM_UnifiedDiff5000Lines1Percent(benchmark::State& state) {
    static const auto oldText = numberedPage(5000, 1, 0);
    static const auto newText = numberedPage(5000, 2, 0.01, &oldText);
    diffBenchmark(state, oldText, newText);
}
BENCHMARK(BM_UnifiedDiff5000Lines1Percent)->Unit(benchmark::kMillisecond);

static void BM_UnifiedDiff20000Lines1Percent(benchmark::State& state) {
    static const auto oldText = numberedPage(20000, 1, 0);
    static const auto newText = numberedPage(20000, 2, 0.01, &oldText);
    diffBenchmark(state, oldText, newText);
}
BENCHMARK(BM_UnifiedDiff20000Lines1Percent)->Unit(benchmark::kMillisecond);

// Worst case: two unrelated 20,000-line pages, every line different.
static void BM_UnifiedDiff20000LinesUnrelated(benchmark::State& state) {
    static const auto oldText = numberedPage(20000, 1, 0);
    static const auto newText = [] {
        std::u16string text = numberedPage(20000, 1, 0);
        for (auto& c : text) {
            if (c == u'L') c = u'R';
        }
        return text;
    }();
    diffBenchmark(state, oldText, newText);
}
BENCHMARK(BM_UnifiedDiff20000LinesUnrelated)->Unit(benchmark::kMillisecond);
