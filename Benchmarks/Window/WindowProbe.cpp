// Launches a program and watches the screen until what it draws settles, so any editor can be
// timed the same way from outside: from the launch (or a synthetic key press) to the first frame
// that shows most of the final text. Ink is a pixel that differs sharply from its right or lower
// neighbour (the edges of glyphs); coloured ink is ink whose channels differ (highlighted text).
//
//   tarnwick-window-probe [--region X,Y,W,H] [--colored] [--settle MS] [--threshold PERCENT]
//                         [--key KEYSYM --after MS [--presses N --interval MS --click X,Y]] -- COMMAND ARG...
// With --presses, the key is pressed N times, --interval apart, and each press is timed to the
// first change of the region that follows it. With --clicks "X,Y;X,Y;...", each press is a click
// at the next of those points instead (taking turns), timed to the first change of
// --response-region (say, the whole window) and to the first change of --region.
// With --cpu, the CPU time the launched program's processes spent from just before the first
// press to --cpu-settle MS after the last one (default 0) is printed per press: for each
// process, its total, its first thread (the window's, for a GTK program), its other threads by
// name, the threads that ended meanwhile (short-lived workers) and its reaped children (git).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double ms;
    long ink;
};

long countInk(XImage* image, bool colored) {
    long ink = 0;
    auto pixel = [&](int x, int y, int& r, int& g, int& b) {
        unsigned long p = XGetPixel(image, x, y);
        r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    };
    for (int y = 0; y + 1 < image->height; y += 1) {
        for (int x = 0; x + 1 < image->width; x += 1) {
            int r, g, b, r2, g2, b2, r3, g3, b3;
            pixel(x, y, r, g, b);
            pixel(x + 1, y, r2, g2, b2);
            pixel(x, y + 1, r3, g3, b3);
            const int edge = std::max({std::abs(r - r2) + std::abs(g - g2) + std::abs(b - b2),
                                       std::abs(r - r3) + std::abs(g - g3) + std::abs(b - b3)});
            if (edge < 90) continue;
            if (colored && std::max({r, g, b}) - std::min({r, g, b}) < 60) continue;
            ++ink;
        }
    }
    return ink;
}

// CPU times from /proc, in milliseconds.
struct ProcessTimes {
    std::string name;
    double total = 0, children = 0;         // utime+stime of the process (ended threads included), of reaped children
    std::map<pid_t, std::pair<std::string, double>> threads;  // by thread id: name and run time
};

// Fields after the command name of a /proc stat line (the name is in parentheses and may hold blanks).
bool readStat(const std::string& path, std::string& name, std::vector<std::string>& fields) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return false;
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    fields.clear();
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields.size() > 15;
}

std::vector<pid_t> numericEntries(const std::string& folder) {
    std::vector<pid_t> ids;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') ids.push_back(static_cast<pid_t>(atoi(entry->d_name)));
        }
        closedir(dir);
    }
    return ids;
}

// Every process below `root`, with its threads.
std::map<pid_t, ProcessTimes> cpuOfTree(pid_t root) {
    const double tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, ProcessTimes> all;
    std::string name;
    std::vector<std::string> fields;
    for (pid_t pid : numericEntries("/proc")) {
        if (!readStat("/proc/" + std::to_string(pid) + "/stat", name, fields)) continue;
        parents[pid] = static_cast<pid_t>(atoi(fields[1].c_str()));
        ProcessTimes& times = all[pid];
        times.name = name;
        times.total = (atof(fields[11].c_str()) + atof(fields[12].c_str())) * tick;
        times.children = (atof(fields[13].c_str()) + atof(fields[14].c_str())) * tick;
    }
    std::map<pid_t, ProcessTimes> tree;
    for (auto& [pid, times] : all) {
        bool below = false;
        for (pid_t at = pid; at > 1 && !below; at = parents.count(at) ? parents[at] : 0) below = at == root;
        if (!below) continue;
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
        for (pid_t tid : numericEntries(tasks)) {
            // Run time in nanoseconds, finer than the stat line's ticks.
            std::ifstream schedstat(tasks + std::to_string(tid) + "/schedstat");
            double ns = 0;
            std::string threadName;
            if (!(schedstat >> ns) || !readStat(tasks + std::to_string(tid) + "/stat", threadName, fields)) continue;
            times.threads[tid] = {threadName, ns / 1e6};
        }
        tree[pid] = std::move(times);
    }
    return tree;
}

void reportCpu(const std::map<pid_t, ProcessTimes>& before, const std::map<pid_t, ProcessTimes>& after, int presses) {
    for (const auto& [pid, end] : after) {
        auto found = before.find(pid);
        const ProcessTimes start = found == before.end() ? ProcessTimes{} : found->second;
        const double total = end.total - start.total;
        if (total <= 0 && end.children - start.children <= 0) continue;
        std::map<std::string, double> byName;
        double window = 0, live = 0;
        for (const auto& [tid, thread] : end.threads) {
            auto earlier = start.threads.find(tid);
            const double spent = thread.second - (earlier == start.threads.end() ? 0 : earlier->second.second);
            live += spent;
            if (tid == pid) window = spent;
            else byName[thread.first] += spent;
        }
        // Threads that have ended by the last reading (short-lived workers): their time is in the
        // process's total alone.
        const double ended = std::max(0.0, total - live);
        printf("cpu-per-key-ms %s[%d] total=%.1f first-thread=%.1f ended-threads=%.1f children=%.1f", end.name.c_str(), pid,
               total / presses, window / presses, ended / presses, (end.children - start.children) / presses);
        for (const auto& [threadName, spent] : byName)
            if (spent / presses >= 0.05) printf(" \"%s\"=%.1f", threadName.c_str(), spent / presses);
        printf("\n");
    }
}

} // namespace

int main(int argc, char* argv[]) {
    int rx = 0, ry = 0, rw = 0, rh = 0;
    bool colored = false;
    int clickX = -1, clickY = -1, qx = 0, qy = 0, qw = 0, qh = 0;
    std::string clicks;
    int settleMs = 4000, afterMs = -1, threshold = 90, presses = 0, intervalMs = 1000, cpuSettleMs = 0;
    bool cpu = false;
    std::string key;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") { ++i; break; }
        if (a == "--region" && i + 1 < argc) sscanf(argv[++i], "%d,%d,%d,%d", &rx, &ry, &rw, &rh);
        else if (a == "--colored") colored = true;
        else if (a == "--settle" && i + 1 < argc) settleMs = atoi(argv[++i]);
        else if (a == "--key" && i + 1 < argc) key = argv[++i];
        else if (a == "--after" && i + 1 < argc) afterMs = atoi(argv[++i]);
        else if (a == "--threshold" && i + 1 < argc) threshold = atoi(argv[++i]);
        else if (a == "--presses" && i + 1 < argc) presses = atoi(argv[++i]);
        else if (a == "--click" && i + 1 < argc) sscanf(argv[++i], "%d,%d", &clickX, &clickY);
        else if (a == "--clicks" && i + 1 < argc) clicks = argv[++i];
        else if (a == "--response-region" && i + 1 < argc) sscanf(argv[++i], "%d,%d,%d,%d", &qx, &qy, &qw, &qh);
        else if (a == "--interval" && i + 1 < argc) intervalMs = atoi(argv[++i]);
        else if (a == "--cpu") cpu = true;
        else if (a == "--cpu-settle" && i + 1 < argc) cpuSettleMs = atoi(argv[++i]);
    }
    if (i >= argc) {
        fprintf(stderr, "usage: tarnwick-window-probe [options] -- COMMAND ARG...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "no display\n");
        return 2;
    }
    Window root = DefaultRootWindow(display);
    if (rw == 0) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, root, &attributes);
        rw = attributes.width, rh = attributes.height;
    }

    Clock::time_point start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[i], argv + i);
        _exit(127);
    }
    if (presses > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        if (clickX >= 0) {
            // Puts the keyboard focus and the caret where the keys should land.
            XTestFakeMotionEvent(display, -1, clickX, clickY, 0);
            XTestFakeButtonEvent(display, 1, True, 0);
            XTestFakeButtonEvent(display, 1, False, 0);
            XFlush(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
        std::vector<std::pair<int, int>> points;
        for (size_t at = 0; at < clicks.size();) {
            int x = 0, y = 0;
            if (sscanf(clicks.c_str() + at, "%d,%d", &x, &y) == 2) points.emplace_back(x, y);
            size_t next = clicks.find(';', at);
            at = next == std::string::npos ? clicks.size() : next + 1;
        }
        if (qw == 0) qx = rx, qy = ry, qw = rw, qh = rh;
        KeyCode code = key.empty() ? 0 : XKeysymToKeycode(display, XStringToKeysym(key.c_str()));
        std::vector<double> latencies, responses;
        auto grab = [&](int x, int y, int w, int h) {
            XImage* image = XGetImage(display, root, x, y, w, h, AllPlanes, ZPixmap);
            std::vector<char> bytes;
            if (image) {
                bytes.assign(image->data, image->data + static_cast<size_t>(image->bytes_per_line) * image->height);
                XDestroyImage(image);
            }
            return bytes;
        };
        const auto cpuBefore = cpu ? cpuOfTree(child) : std::map<pid_t, ProcessTimes>{};
        for (int press = 0; press < presses; ++press) {
            const auto before = grab(rx, ry, rw, rh);
            const auto responseBefore = grab(qx, qy, qw, qh);
            const Clock::time_point sent = Clock::now();
            if (!points.empty()) {
                const auto [x, y] = points[press % points.size()];
                XTestFakeMotionEvent(display, -1, x, y, 0);
                XTestFakeButtonEvent(display, 1, True, 0);
                XTestFakeButtonEvent(display, 1, False, 0);
            } else {
                XTestFakeKeyEvent(display, code, True, 0);
                XTestFakeKeyEvent(display, code, False, 0);
            }
            XFlush(display);
            double latency = -1, response = -1;
            while (std::chrono::duration<double, std::milli>(Clock::now() - sent).count() < intervalMs) {
                const double now = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                if (response < 0 && grab(qx, qy, qw, qh) != responseBefore) response = now;
                if (latency < 0 && grab(rx, ry, rw, rh) != before) latency = now;
                if (latency >= 0 && response >= 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            latencies.push_back(latency);
            responses.push_back(response);
            const double spent = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            if (spent < intervalMs) std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(intervalMs - spent)));
        }
        std::map<pid_t, ProcessTimes> cpuAfter;
        if (cpu) {
            std::this_thread::sleep_for(std::chrono::milliseconds(cpuSettleMs));
            cpuAfter = cpuOfTree(child);
        }
        kill(-child, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(-child, SIGKILL);
        waitpid(child, nullptr, 0);
        if (cpu) reportCpu(cpuBefore, cpuAfter, presses);
        auto report = [](const char* name, std::vector<double> values) {
            std::vector<double> sorted = values;
            std::sort(sorted.begin(), sorted.end());
            printf("%s median=%.0f p90=%.0f max=%.0f all=", name, sorted[sorted.size() / 2],
                   sorted[std::min(sorted.size() - 1, sorted.size() * 9 / 10)], sorted.back());
            for (double l : values) printf("%.0f,", l);
            printf("\n");
        };
        if (!points.empty()) report("first-response-ms", responses);
        report(points.empty() ? "key-to-screen-ms" : "result-ms", latencies);
        return 0;
    }
    std::vector<Sample> samples;
    bool keySent = false;
    Clock::time_point keyTime;
    for (;;) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!key.empty() && !keySent && afterMs >= 0 && ms >= afterMs) {
            // Everything from here on is timed from the key press.
            KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key.c_str()));
            XTestFakeKeyEvent(display, code, True, 0);
            XTestFakeKeyEvent(display, code, False, 0);
            XFlush(display);
            keySent = true;
            keyTime = Clock::now();
            samples.clear();
        }
        XImage* image = XGetImage(display, root, rx, ry, rw, rh, AllPlanes, ZPixmap);
        const double taken = std::chrono::duration<double, std::milli>(Clock::now() - (keySent ? keyTime : start)).count();
        if (image) {
            samples.push_back({taken, countInk(image, colored)});
            XDestroyImage(image);
        }
        if (ms > settleMs + (afterMs > 0 ? afterMs : 0)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(-child, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);

    const long final = samples.empty() ? 0 : samples.back().ink;
    double first = -1, reached = -1;
    const long baseline = samples.empty() ? 0 : samples.front().ink;
    for (const auto& s : samples) {
        if (first < 0 && s.ink != baseline) first = s.ms;
        if (reached < 0 && final > 0 && s.ink * 100 >= final * threshold &&
            (!keySent || s.ink != baseline)) reached = s.ms;
    }
    printf("first-change-ms=%.0f reached-ms=%.0f final-ink=%ld samples=%zu\n", first, reached, final, samples.size());
    return 0;
}
