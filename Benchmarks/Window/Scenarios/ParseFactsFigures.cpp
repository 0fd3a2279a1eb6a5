#include "TarnwickCore/Corvallum/CorvallumParseFactsScript.h"
#include "Benchmarks/Window/Scenarios/Figures.h"
#include "Tests/App/Preview/PreviewScriptHarness.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// Sections of ten elements each, about 200 bytes apiece.
std::string sections(int count) {
    std::string html = "<!doctype html><html><head><title>Large</title><style>body { margin: 0; font: 14px sans-serif; }"
                       "</style></head><body>\n";
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        html += "<section class=\"card c" + n + "\"><h2>Section " + n + "</h2><p>Text of " + n +
                " with <b>bold</b> and <a href=\"p" + n + ".html\">a link</a>.</p><ul><li>One</li><li>Two</li>"
                "<li>Three</li></ul><span class=\"badge\" data-label=\"New " + n + "\">Deal</span></section>\n";
    }
    return html + "</body></html>\n";
}

// The resident memory of the web processes this program started, in MB.
double webProcessMegabytes() {
    double total = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    const std::string self = std::to_string(getpid());
    while (dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string pid, name, state, parent;
        if (!(stat >> pid >> name >> state >> parent) || parent != self || name.find("WebProces") == std::string::npos) continue;
        std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) total += std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    closedir(proc);
    return total;
}

} // namespace

// What following the page from its start costs: the page loaded with and without the preview's
// script, taking turns, each figure the median of five loads.
TEST(PreviewScriptFigures, FollowingAPageFromItsStart) {
    PreviewScriptHarness harness(1000, 800);
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(harness.preview.webView());
    const std::string world(CorvallumParseFactsScript::worldName);
    WebKitUserScript* script = webkit_user_script_new_for_world(CorvallumParseFactsScript::source().c_str(),
                                                                WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
    const std::pair<const char*, std::string> pages[] = {{"a 1 MB page (50,000 elements)", sections(5000)},
                                                         {"a page of 200,000 elements", sections(20000)}};
    harness.open({{"one.html", pages[0].second}, {"two.html", pages[1].second}}, u"one.html");
    for (const auto& [what, text] : pages) {
        const std::u16string path = &what == &pages[0].first ? u"one.html" : u"two.html";
        std::vector<double> parse[2], loaded[2], memory[2];
        for (int run = 0; run < 10; ++run) {
            const bool follows = run % 2 == 0;
            webkit_user_content_manager_remove_all_scripts(manager);
            if (follows) webkit_user_content_manager_add_script(manager, script);
            harness.show(path);
            auto timing = nlohmann::json::parse(harness.evaluate(
                "const t = performance.getEntriesByType('navigation')[0];"
                // The scheme's response ends when the parser does: parsing is timed from the
                // document's start.
                "return [performance.timing.domInteractive - performance.timing.domLoading, t.loadEventEnd - t.startTime];"));
            parse[follows].push_back(timing[0].get<double>());
            loaded[follows].push_back(timing[1].get<double>());
            memory[follows].push_back(webProcessMegabytes());
        }
        const std::string name = std::string("following ") + what;
        bench::context(name + ": parse, without the script (median of 5)", bench::median(parse[0]), "ms");
        bench::context(name + ": parse, with it (median of 5)", bench::median(parse[1]), "ms");
        bench::figure(name + ": parse, with the script as without it", bench::median(parse[1]) / bench::median(parse[0]), "x", 1.3);
        bench::context(name + ": until the load event ends, without the script (median of 5)", bench::median(loaded[0]), "ms");
        bench::context(name + ": until the load event ends, with it (median of 5)", bench::median(loaded[1]), "ms");
        bench::context(name + ": web process memory, without the script (median of 5)", bench::median(memory[0]), "MB");
        bench::context(name + ": web process memory, with it (median of 5)", bench::median(memory[1]), "MB");
    }
    webkit_user_content_manager_remove_all_scripts(manager);
    webkit_user_script_unref(script);
}
