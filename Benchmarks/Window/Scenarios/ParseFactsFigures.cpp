/*
 * Measures what the preview's parse-facts script, injected at document start, costs a page as it
 * loads. Large pages are generated as text and loaded in turns, either with and without the script
 * in the preview, or in the preview and in a bare web view. The page's navigation timings, and the
 * resident memory of this program's web processes, are read after each load and reported as
 * medians through bench::context and bench::figure. The bare view serves pages from barePages
 * under its own scheme, so pages must be stored there before bare.show loads them.
 */
#include "TarnwickCore/Corvallum/CorvallumParseFactsScript.h"
#include "Benchmarks/Window/Scenarios/Figures.h"
#include "Benchmarks/Window/SchemePageResponse.h"
#include "Tests/App/Preview/PreviewScriptHarness.h"
#include "Tests/Support/WebViewScript.h"

#include <gio/gio.h>
#include <gtkmm/window.h>

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// Sections of ten elements each, about 200 bytes apiece.
std::string sections(int count) {
    // The head is the same for every count, so only the number of sections changes between pages.
    std::string html = "<!doctype html><html><head><title>Large</title><style>body { margin: 0; font: 14px sans-serif; }"
                       "</style></head><body>\n";
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        // Each section holds ten elements (section, h2, p, b, a, ul, three li, span), so 5,000
        // sections give 50,000 elements and 20,000 give 200,000; the number in the class, link and
        // label keeps every section's text distinct.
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
    // If /proc cannot be opened the figure reads 0 rather than failing the test.
    if (!proc) return 0;
    const std::string self = std::to_string(getpid());
    while (dirent* entry = readdir(proc)) {
        // Entries that are not processes have no stat file, so the extraction below fails and they
        // are skipped.
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string pid, name, state, parent;
        // The stat fields are the pid, the name in parentheses, the state and the parent pid; only
        // direct children of this process count, and the name is matched as the kernel truncates
        // it to 15 characters.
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
    // One script object, injected into the parse-facts world of the top frame at document start,
    // is created once and added again before each run that follows the page.
    WebKitUserScript* script = webkit_user_script_new_for_world(CorvallumParseFactsScript::source().c_str(),
                                                                WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
    const std::pair<const char*, std::string> pages[] = {{"a 1 MB page (50,000 elements)", sections(5000)},
                                                         {"a page of 200,000 elements", sections(20000)}};
    // Both pages are opened once; show switches between them, so each load parses the whole text
    // again.
    harness.open({{"one.html", pages[0].second}, {"two.html", pages[1].second}}, u"one.html");
    for (const auto& [what, text] : pages) {
        // The binding refers to the array's own member, so the address comparison holds only for
        // the first page.
        const std::u16string path = &what == &pages[0].first ? u"one.html" : u"two.html";
        // Each array is indexed by the bool below: [0] without the script, [1] with it.
        std::vector<double> parse[2], loaded[2], memory[2];
        // Ten runs alternating, starting with the script, give five samples per side.
        for (int run = 0; run < 10; ++run) {
            const bool follows = run % 2 == 0;
            // Removing every script first keeps the script out of the runs that do not follow the
            // page.
            webkit_user_content_manager_remove_all_scripts(manager);
            if (follows) webkit_user_content_manager_add_script(manager, script);
            harness.show(path);
            auto timing = nlohmann::json::parse(harness.evaluate(
                "const t = performance.getEntriesByType('navigation')[0];"
                // The scheme's response ends when the parser does: parsing is timed from the
                // document's start.
                "return [performance.timing.domInteractive - performance.timing.domLoading, t.loadEventEnd - t.startTime];"));
            // The first value is the legacy span from the document's loading to its becoming
            // interactive; the second runs from the navigation's start to the load event's end.
            parse[follows].push_back(timing[0].get<double>());
            loaded[follows].push_back(timing[1].get<double>());
            // Memory is sampled after each load and sums every web process this program started,
            // not only the preview's.
            memory[follows].push_back(webProcessMegabytes());
        }
        const std::string name = std::string("following ") + what;
        bench::context(name + ": parse, without the script (median of 5)", bench::median(parse[0]), "ms");
        bench::context(name + ": parse, with it (median of 5)", bench::median(parse[1]), "ms");
        // The ratio is passed with 1.3 as its bound: 13 ms with the script against 10 ms without
        // gives 1.3.
        bench::figure(name + ": parse, with the script as without it", bench::median(parse[1]) / bench::median(parse[0]), "x", 1.3);
        bench::context(name + ": until the load event ends, without the script (median of 5)", bench::median(loaded[0]), "ms");
        bench::context(name + ": until the load event ends, with it (median of 5)", bench::median(loaded[1]), "ms");
        bench::context(name + ": web process memory, without the script (median of 5)", bench::median(memory[0]), "MB");
        bench::context(name + ": web process memory, with it (median of 5)", bench::median(memory[1]), "MB");
    }
    webkit_user_content_manager_remove_all_scripts(manager);
    // Drops the reference webkit_user_script_new gave this test, after the manager no longer holds
    // the script.
    webkit_user_script_unref(script);
}

namespace {

// A page whose inline script appends `count` empty elements while the page parses, into a written
// container or to the body after itself, timing its own loop.
std::string appendingPage(int count, bool toBody) {
    // The script sits inside the body after the rows container, so appending to the body puts the
    // spans after the script and before the paragraph still to be parsed; the loop's time is left
    // in window.appendTook for loadTimes.
    return std::string("<!doctype html><html><head><title>Appends</title><style>body { margin: 0; font: 14px sans-serif; }"
                       "</style></head><body>\n<h1>Rows</h1>\n<div id=\"rows\"></div>\n<script>\n"
                       "const started = performance.now();\n") +
           (toBody ? "const into = document.body;\n" : "const into = document.getElementById('rows');\n") +
           "for (let i = 0; i < " + std::to_string(count) +
           "; i++) into.appendChild(document.createElement('span'));\n"
           "window.appendTook = performance.now() - started;\n</script>\n<p>After the rows</p>\n</body></html>\n";
}

// The pages of a folder, from memory, under a scheme of its own: as tarnwick-bare-webview serves
// them.
std::map<std::string, std::string>& barePages() {
    // A single map for the whole process, outliving every BareWebView; its keys are file names
    // without the leading slash.
    static std::map<std::string, std::string> pages;
    return pages;
}

void serveBarePage(WebKitURISchemeRequest* request, gpointer) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    // A path "/body.html" looks up "body.html"; an empty path looks up the empty key.
    auto found = barePages().find(path.empty() ? "" : path.substr(1));
    if (found == barePages().end()) {
        bench::finishWithNotFound(request);
        return;
    }
    // g_bytes_new copies the text, so the map may change after the response is made.
    bench::finishWithPage(request, g_bytes_new(found->second.data(), found->second.size()));
}

// A window with one web view and WebKit's defaults, as tarnwick-bare-webview shows a page.
struct BareWebView {
    BareWebView() {
        view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        // The scheme is registered once per process, through the first view's context; later views
        // load it through the same registration.
        static bool registered = false;
        if (!registered) {
            WebKitWebContext* context = webkit_web_view_get_context(view);
            webkit_web_context_register_uri_scheme(context, "bench-bare", serveBarePage, nullptr, nullptr);
            WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
            webkit_security_manager_register_uri_scheme_as_secure(security, "bench-bare");
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench-bare");
            registered = true;
        }
        // The unary plus turns the captureless lambda into a plain function pointer for
        // G_CALLBACK; each finished load bumps the counter that show waits on.
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
            if (event == WEBKIT_LOAD_FINISHED) ++static_cast<BareWebView*>(self)->finishedLoads;
        }), this);
        window.set_default_size(1000, 800);
        window.set_child(*Glib::wrap(GTK_WIDGET(view)));
        window.present();
    }
    ~BareWebView() {
        // Disconnecting first means no load event can reach this object after it is destroyed.
        g_signal_handlers_disconnect_by_data(view, this);
        window.unset_child();
    }
    void show(const std::string& page) {
        // Comparing against the count before this load keeps an earlier finished load from ending
        // the wait.
        const int before = finishedLoads;
        webkit_web_view_load_uri(view, ("bench-bare://site/" + page).c_str());
        // ASSERT_TRUE returns from show on failure, so a load that does not finish within 120 s
        // fails the test instead of hanging.
        ASSERT_TRUE(runMainLoopUntil([&] { return finishedLoads > before; }, 120s));
    }
    Gtk::Window window;
    WebKitWebView* view = nullptr;
    int finishedLoads = 0;
};

// The navigation's start to the load event's end, and the page script's own loop.
std::pair<double, double> loadTimes(WebKitWebView* view) {
    auto timing = nlohmann::json::parse(evaluateFunctionBody(
        view, "const t = performance.getEntriesByType('navigation')[0]; return [t.loadEventEnd - t.startTime, window.appendTook];"));
    return {timing[0].get<double>(), timing[1].get<double>()};
}

} // namespace

// What following a page costs its own scripts while it loads: a page whose inline script appends
// 100,000 elements as it parses, loaded in the preview (its script following the page) and in a
// bare web view, taking turns, each figure the median of five loads.
TEST(PreviewScriptFigures, AScriptAppendingAHundredThousandElementsWhileThePageParses) {
    PreviewScriptHarness harness(1000, 800);
    BareWebView bare;
    const std::pair<const char*, bool> shapes[] = {{"into a written container", false}, {"to the body, after itself", true}};
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& [what, toBody] : shapes) {
        const std::string name = toBody ? "body.html" : "container.html";
        // Both views are given the same text for each shape, so only the view differs between
        // runs.
        files.emplace_back(name, appendingPage(100000, toBody));
        barePages()[name] = files.back().second;
    }
    harness.open(files, u"container.html");
    for (const auto& [what, toBody] : shapes) {
        const std::string name = toBody ? "body.html" : "container.html";
        std::vector<double> loaded[2], loop[2];
        for (int run = 0; run < 10; ++run) {
            // Even runs load in the preview into index [1], odd runs in the bare view into [0],
            // five each.
            const bool preview = run % 2 == 0;
            if (preview) {
                harness.show(u16(name));
            } else {
                bare.show(name);
            }
            // Timings are read from whichever view just loaded, while its page is still shown.
            auto [load, own] = loadTimes(preview ? harness.preview.webView() : bare.view);
            loaded[preview].push_back(load);
            loop[preview].push_back(own);
        }
        const std::string title = std::string("a script appending 100,000 elements while the page parses, ") + what;
        bench::context(title + ": its loop, in a bare web view (median of 5)", bench::median(loop[0]), "ms");
        bench::context(title + ": its loop, in the preview (median of 5)", bench::median(loop[1]), "ms");
        bench::context(title + ": until the load event ends, in a bare web view (median of 5)", bench::median(loaded[0]), "ms");
        bench::context(title + ": until the load event ends, in the preview (median of 5)", bench::median(loaded[1]), "ms");
        // The preview's load time over the bare view's, with 1.5 as its bound: 300 ms against 200
        // ms gives 1.5.
        bench::figure(title + ": until the load event ends, the preview as a bare web view",
                      bench::median(loaded[1]) / bench::median(loaded[0]), "x", 1.5);
    }
}
