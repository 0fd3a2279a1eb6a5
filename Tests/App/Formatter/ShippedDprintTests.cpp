// The formatter as the build ships it: the real dprint and its plugins from the resource folder.
#include "TarnwickApp/Formatter/DprintFormatterService.h"
#include "TarnwickApp/Formatter/DprintInputPipe.h"
#include "TarnwickCore/Text/UTF8.h"

#include "Tests/App/Workspace/WorkspaceStoreFixture.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/SiteLoading.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

fs::path stagedRoot() { return fs::path(TARNWICK_STAGE_DIR) / "ThirdParty" / "dprint"; }

// dprint compiles its plugins into $XDG_CACHE_HOME/dprint on first use. scripts/test gives each
// run its own cache; run by hand without one, the tests make their own rather than fill the
// user's.
class PrivateCache : public ::testing::Environment {
public:
    void SetUp() override {
        if (g_getenv("XDG_CACHE_HOME")) return;
        folder_ = std::make_unique<TemporaryFolder>();
        g_setenv("XDG_CACHE_HOME", folder_->path().c_str(), TRUE);
    }
    void TearDown() override {
        if (folder_) g_unsetenv("XDG_CACHE_HOME");
        folder_.reset();
    }

private:
    std::unique_ptr<TemporaryFolder> folder_;
};
const auto* privateCache = ::testing::AddGlobalTestEnvironment(new PrivateCache);

// The run folders each format made and left behind under `temporary`.
std::vector<std::string> leftRunFolders(const fs::path& temporary) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temporary))
        if (entry.path().filename().string().starts_with("tarnwick-dprint-")) names.push_back(entry.path().filename());
    return names;
}

// Formats with the shipped resources, making its run folders in a temporary folder of its own.
class ShippedDprintTest : public ::testing::Test {
protected:
    TemporaryFolder temporary;
    DprintFormatterService service{stagedRoot(), temporary.path()};

    void TearDown() override { EXPECT_EQ(leftRunFolders(temporary.path()), std::vector<std::string>{}); }
};

} // namespace

TEST_F(ShippedDprintTest, TheBuildStagesThisHostsExecutableAndEveryPlugin) {
    auto shipped = DprintFormatterService::withDefaultResourceRoot();
    ASSERT_TRUE(shipped.resourceRootURL());
    EXPECT_EQ(*shipped.resourceRootURL(), stagedRoot().lexically_normal());
    EXPECT_TRUE(shipped.isAvailableForCurrentHost());
    auto executable = DprintFormatterService::executablePath(stagedRoot());
    EXPECT_EQ(executable.parent_path().filename(), DprintFormatterService::hostTriple());
    EXPECT_NE(fs::status(executable).permissions() & fs::perms::owner_exec, fs::perms::none);
    for (const auto& plugin : DprintFormatterService::pluginURLs(stagedRoot()))
        EXPECT_GT(fs::file_size(plugin), 100'000u) << plugin;
}

struct FormatCase {
    const char* documentPath;
    const char* input;
    const char* expected;
    friend void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.documentPath; }
};

class ShippedDprintFormatsTest : public ShippedDprintTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ShippedDprintFormatsTest, FormatsTheTextAsItsExtensionSays) {
    auto result = service.format(u16(GetParam().input), u16(GetParam().documentPath));
    ASSERT_TRUE(result) << u8(result.error().description());
    EXPECT_EQ(u8(*result), GetParam().expected);
    // The compiled plugins went to the application's own cache, in the run's cache folder.
    EXPECT_TRUE(fs::is_directory(fs::path(g_get_user_cache_dir()) / "tarnwick" / "dprint"));
}

// Embedded styles and scripts go through their own plugins; the ".htm" page and the one whose
// name starts with "-" are formatted too, and non-ASCII text comes back whole.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ShippedDprintFormatsTest,
    ::testing::Values(
        FormatCase{"pages/index.html",
                   "<!doctype html>\n<html><head><title>Hi</title>\n<style>body{margin:0;color:#333}</style></head>\n"
                   "<body><main><h1>Hello</h1><p>Some <b>bold</b> text.</p>\n"
                   "<script>const items=[1,2,3];items.forEach(i=>console.log(i))</script></main></body></html>\n",
                   "<!DOCTYPE html>\n<html>\n  <head>\n    <title>Hi</title>\n    <style>\n    body {\n"
                   "      margin: 0;\n      color: #333;\n    }\n    </style>\n  </head>\n  <body>\n    <main>\n"
                   "      <h1>Hello</h1>\n      <p>Some <b>bold</b> text.</p>\n      <script>\n"
                   "      const items = [1, 2, 3];\n      items.forEach(i => console.log(i));\n      </script>\n"
                   "    </main>\n  </body>\n</html>\n"},
        FormatCase{"old/Caf\xC3\xA9.HTM", "<div><p>caf\xC3\xA9</p>\n<p>\xE2\x80\x94</p></div>",
                   "<div>\n  <p>caf\xC3\xA9</p>\n  <p>\xE2\x80\x94</p>\n</div>\n"},
        FormatCase{"css/site.css", "a{color:red;background:blue}\n@media (max-width:600px){.nav{display:none}}\n",
                   "a {\n  color: red;\n  background: blue;\n}\n@media (max-width: 600px) {\n  .nav {\n"
                   "    display: none;\n  }\n}\n"},
        FormatCase{"js/app.js", "function add(a,b){return a+b}\nconst obj={a:1,b:[1,2,3]}\n",
                   "function add(a, b) {\n  return a + b;\n}\nconst obj = { a: 1, b: [1, 2, 3] };\n"},
        FormatCase{"src/greet.ts",
                   "interface User{name:string;age?:number}\nexport function greet(u:User):string{return \"Hello, \"+u.name}\n",
                   "interface User {\n  name: string;\n  age?: number;\n}\nexport function greet(u: User): string {\n"
                   "  return \"Hello, \" + u.name;\n}\n"},
        FormatCase{"-draft.ts", "let  a=1", "let a = 1;\n"},
        FormatCase{"data.json", "{\n\"name\":\"site\",\"tags\":[ \"a\",\"b\" ],\n  \"nested\":{\"x\":1}}",
                   "{\n  \"name\": \"site\",\n  \"tags\": [\"a\", \"b\"],\n  \"nested\": { \"x\": 1 }\n}\n"},
        FormatCase{"README.md", "# Title\nSome *emphasis* and __strong__.\n* one\n* two\n",
                   "# Title\n\nSome _emphasis_ and **strong**.\n\n- one\n- two\n"}));

// The first run compiles the plugins, for many seconds; preparing does that ahead of the first
// format, into the application's own cache, and says so afterwards.
TEST_F(ShippedDprintTest, PreparingCompilesEveryPluginIntoTheApplicationsCache) {
    TemporaryFolder cache;
    DprintFormatterService fresh{stagedRoot(), temporary.path(), cache.path() / "dprint"};
    EXPECT_FALSE(fresh.isPrepared());
    ASSERT_TRUE(fresh.prepare());
    EXPECT_TRUE(fresh.isPrepared());
    size_t compiled = 0;
    for (const auto& entry : fs::directory_iterator(cache.path() / "dprint" / "plugins")) compiled += entry.is_directory();
    EXPECT_EQ(compiled, DprintFormatterService::pluginURLs(stagedRoot()).size());
    auto formatted = fresh.format(u"<p>a</p>", u"index.html");
    ASSERT_TRUE(formatted) << u8(formatted.error().description());
    EXPECT_EQ(*formatted, u"<p>a</p>\n");
}

TEST_F(ShippedDprintTest, ASyntaxErrorFailsWithTheFormattersMessage) {
    // The message names the file as the formatter resolves it against the working folder.
    auto previous = fs::current_path();
    fs::current_path("/");
    auto result = service.format(u"let  a=", u"broken.ts");
    fs::current_path(previous);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, DprintFormatterError::Kind::processFailed);
    EXPECT_EQ(result.error().status, 1);
    EXPECT_EQ(u8(result.error().description()), "Expression expected at file:///broken.ts:1:6\n\n  let  a=\n       ~");
}

TEST_F(ShippedDprintTest, AMissingPluginMakesTheFormatterUnavailable) {
    // A resource folder like the shipped one, without the markup plugin.
    TemporaryFolder copy;
    auto executable = DprintFormatterService::executablePath(copy.path());
    fs::create_directories(executable.parent_path());
    fs::create_symlink(DprintFormatterService::executablePath(stagedRoot()), executable);
    auto plugins = DprintFormatterService::pluginURLs(copy.path());
    fs::create_directories(plugins.front().parent_path());
    for (std::size_t i = 0; i + 1 < plugins.size(); ++i)
        fs::create_symlink(DprintFormatterService::pluginURLs(stagedRoot())[i], plugins[i]);
    DprintFormatterService incomplete(copy.path(), temporary.path());
    EXPECT_FALSE(incomplete.isAvailableForCurrentHost());
    auto result = incomplete.format(u"a{}", u"site.css");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              (DprintFormatterError{DprintFormatterError::Kind::missingResource, u16(plugins.back().string()), 0}));
}

namespace {
class ShippedDprintWorkspaceTest : public WorkspaceStoreTest {
protected:
    TemporaryFolder temporary;
    void TearDown() override {
        waitForIdleGit();
        EXPECT_EQ(leftRunFolders(temporary.path()), std::vector<std::string>{});
    }
};
} // namespace

TEST_F(ShippedDprintWorkspaceTest, FormattingAPageIsOneUndoableEditThatIsSaved) {
    store = std::make_unique<WorkspaceStore>(recent, DprintFormatterService(stagedRoot(), temporary.path()));
    write("index.html", "<div><p>hi</p>\n<p>there</p></div>");
    test::loadSite(*store, site());
    ASSERT_TRUE(store->selectedDocumentCanFormat());
    store->formatSelectedDocument();
    EXPECT_TRUE(store->isFormattingDocument());
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->isFormattingDocument(); }, std::chrono::seconds(60)));
    EXPECT_EQ(error(), u"<none>");
    const std::string formatted = "<div>\n  <p>hi</p>\n  <p>there</p>\n</div>\n";
    EXPECT_EQ(u8(store->editorText()), formatted);
    ASSERT_EQ(store->selectedPageUndoHistory().size(), 1u);
    EXPECT_EQ(store->selectedPageUndoHistory().front().previewText(), u"<div><p>hi</p>\n<p>there</p></div>");
    EXPECT_TRUE(runMainLoopUntil([&] { return read("index.html") == formatted; }));
}

TEST_F(ShippedDprintWorkspaceTest, WithAPluginMissingTheFormatIsRefusedWithItsName) {
    TemporaryFolder copy;
    for (const auto& entry : fs::recursive_directory_iterator(stagedRoot())) {
        auto target = copy.path() / entry.path().lexically_relative(stagedRoot());
        if (entry.is_directory()) fs::create_directories(target);
        else if (entry.path().filename() != "markup_fmt-v0.27.2.wasm") fs::create_symlink(entry.path(), target);
    }
    store = std::make_unique<WorkspaceStore>(recent, DprintFormatterService(copy.path(), temporary.path()));
    write("index.html", "<p>hi</p>");
    test::loadSite(*store, site());
    EXPECT_FALSE(store->selectedDocumentCanFormat());  // the Format button is disabled
    store->formatSelectedDocument();
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->isFormattingDocument(); }));
    EXPECT_EQ(u8(error()), "Bundled dprint resource is missing: " +
                               (copy.path() / "0.54.0" / "plugins" / "markup_fmt-v0.27.2.wasm").string() + ".");
    EXPECT_EQ(store->editorText(), u"<p>hi</p>");
}

// The writing end of the formatter's input: a reader that went away ends the write without a
// SIGPIPE; a close that fails is reported.
TEST(DprintInputPipeTests, ABrokenPipeEndsTheWriteAndAFailedCloseIsReported) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    std::string megabyte(1 << 20, 'x');
    EXPECT_EQ(DprintInputPipe::writeAllAndClose(fds[1], megabyte), std::nullopt);  // still running: no SIGPIPE
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGPIPE));

    // A descriptor that is not open: the close fails with the system's message.
    EXPECT_EQ(DprintInputPipe::writeAllAndClose(-1, ""), "Bad file descriptor");
}
