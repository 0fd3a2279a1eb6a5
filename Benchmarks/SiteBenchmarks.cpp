#include "Benchmarks/SiteGenerator.h"
#include "TarnwickCore/Site/HTMLLinkExtractor.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Site/SiteRouteResolver.h"
#include "TarnwickCore/Site/UnifiedDiff.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/ProcessStatus.h"
#include "Tests/Support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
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
        // Hand freed heap pages back and restart the high-water mark from here, so memory the
        // work reuses counts as growth and earlier peaks do not hide it.
        malloc_trim(0);
        if (FILE* clear = fopen("/proc/self/clear_refs", "w")) fputs("5", clear), fclose(clear);
        const long before = test::statusKilobytes("VmRSS");
        work();
        long grownKB = test::statusKilobytes("VmHWM") - before;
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

struct GNUDiffRun {
    double milliseconds = -1;
    double peakMB = -1;
};

// The baseline: GNU diff -u on the same two texts, written to files; the fastest of five runs
// and the largest resident size it reached.
GNUDiffRun gnuDiff(const std::u16string& oldText, const std::u16string& newText) {
    test::TemporaryFolder folder;
    const std::string oldPath = folder.path() / "old.html", newPath = folder.path() / "new.html";
    for (auto [path, text] : {std::pair{oldPath, &oldText}, std::pair{newPath, &newText}}) {
        FILE* file = fopen(path.c_str(), "wb");
        const std::string bytes = u8(*text);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
    GNUDiffRun best;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        // posix_spawn does not copy this process's memory, so the resident size is diff's own.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"diff", "-u", oldPath.c_str(), newPath.c_str(), nullptr};
        pid_t child = -1;
        if (posix_spawnp(&child, "diff", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) return {};
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(child, &status, 0);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (best.milliseconds < 0 || ms < best.milliseconds) best.milliseconds = ms;
    }
    // The kernel books the memory of the image a program replaces on that program, so diff's
    // own peak is read through GNU time, which forks diff from its own small image.
    const std::string peakPath = folder.path() / "peak";
    const char* timed[] = {"/usr/bin/time", "-f", "%M", "-o", peakPath.c_str(), "diff", "-u", oldPath.c_str(), newPath.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    if (posix_spawn(&child, "/usr/bin/time", &actions, nullptr, const_cast<char* const*>(timed), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        if (FILE* peak = fopen(peakPath.c_str(), "r")) {
            // diff exits 1 when the files differ, and time notes that on a line before the figure.
            char line[256];
            while (fgets(line, sizeof line, peak)) {
                char* end = nullptr;
                const long kb = strtol(line, &end, 10);
                if (end != line) best.peakMB = static_cast<double>(kb) / 1024.0;
            }
            fclose(peak);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return best;
}

void diffBenchmark(benchmark::State& state, const std::u16string& oldText, const std::u16string& newText) {
    double fastest = -1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(UnifiedDiff::make(oldText, newText, u"page.html", u"opened", u"current"));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (fastest < 0 || ms < fastest) fastest = ms;
    }
    state.counters["peakMB"] =
        peakGrowthMB([&] { benchmark::DoNotOptimize(UnifiedDiff::make(oldText, newText, u"page.html", u"opened", u"current")); });
    const auto baseline = gnuDiff(oldText, newText);
    state.counters["gnuDiffMs"] = baseline.milliseconds;
    state.counters["gnuDiffPeakMB"] = baseline.peakMB;
    // Fastest against fastest, both from this run.
    if (baseline.milliseconds > 0) state.counters["xGnuDiff"] = fastest / baseline.milliseconds;
}

// A page as a site's markup makes it: 70% of the lines are a few repeated tags such as
// "</div>", the rest text lines of their own (`seed` picks which).
std::u16string markupPage(size_t lines, unsigned seed) {
    static const char* const tags[] = {"</div>", "<div class=\"row\">", "  </li>", "  <li>", "</ul>", "<ul>",
                                       "    </a>", "</section>", "<div class=\"col\">", ""};
    std::mt19937 random(seed);
    std::u16string text;
    for (size_t i = 0; i < lines; ++i) {
        if (i) text += u'\n';
        if (std::uniform_int_distribution<int>(0, 99)(random) < 70) {
            text += u16(tags[std::uniform_int_distribution<size_t>(0, std::size(tags) - 1)(random)]);
        } else {
            text += u16("    <p>Paragraph " + std::to_string(i) + " of page " + std::to_string(seed) + " says something.</p>");
        }
    }
    return text;
}

std::u16string swapHalves(const std::u16string& text) {
    const auto lines = TextUtilities::split(text, u'\n');
    std::u16string out;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (k) out += u'\n';
        out += lines[(k + lines.size() / 2) % lines.size()];
    }
    return out;
}

std::u16string firstHalf(const std::u16string& text) {
    const auto lines = TextUtilities::split(text, u'\n');
    std::u16string out;
    for (size_t k = 0; k < lines.size() / 2; ++k) {
        if (k) out += u'\n';
        out += lines[k];
    }
    return out;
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

// The hard cases for a diff, on markup pages: the halves swapped (half of the lines move past
// each other), the second half deleted, the whole page replaced by another one sharing only its
// tags. Argument: lines.
static void BM_UnifiedDiffMarkupHalvesSwapped(benchmark::State& state) {
    const auto oldText = markupPage(static_cast<size_t>(state.range(0)), 1);
    diffBenchmark(state, oldText, swapHalves(oldText));
}
BENCHMARK(BM_UnifiedDiffMarkupHalvesSwapped)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

static void BM_UnifiedDiffMarkupSecondHalfDeleted(benchmark::State& state) {
    const auto oldText = markupPage(static_cast<size_t>(state.range(0)), 1);
    diffBenchmark(state, oldText, firstHalf(oldText));
}
BENCHMARK(BM_UnifiedDiffMarkupSecondHalfDeleted)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

static void BM_UnifiedDiffMarkupReplaced(benchmark::State& state) {
    const auto lines = static_cast<size_t>(state.range(0));
    diffBenchmark(state, markupPage(lines, 1), markupPage(lines, 2));
}
BENCHMARK(BM_UnifiedDiffMarkupReplaced)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
