/*
 * Tests formatting of the selected page with a formatter executable written into a temporary
 * resources folder: it upper-cases its input, leaves its arguments in an "arguments" file beside
 * itself, and fails while a "fail" file sits there. FormatterStore is driven directly through a
 * Host of lambdas, and WorkspaceStore through formatSelectedDocument. Each test spins the main
 * loop until formatting ends. The tests check that a result or failure reaches only the page and
 * site still open, that a changed result becomes one undo entry and is autosaved, and that the
 * formatter's run folder is gone afterwards.
 */
#include "TarnwickApp/Formatter/FormatterStore.h"
#include "Tests/App/Workspace/WorkspaceStoreFixture.h"
#include "Tests/Support/SiteLoading.h"

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// A store whose formatter is the upper-casing stand-in for dprint.
class WorkspaceFormattingTest : public WorkspaceStoreTest {
protected:
    TemporaryFolder resources;

    // The fixture's store is replaced by one built over the resources folder, so the formatter
    // must be written first; index.html holds "<p>hi</p>", which the formatter turns into
    // "<P>HI</P>".
    void SetUp() override {
        writeUpperCasingFormatter(resources);
        store = std::make_unique<WorkspaceStore>(recent, DprintFormatterService(resources.path()));
        write("index.html", "<p>hi</p>");
        write("about.html", page("About"));
        test::loadSite(*store, site());
    }
    // Lets background git work started by loading and autosave go idle, so none of it runs past
    // the test.
    void TearDown() override { waitForIdleGit(); }
    // The formatter's own folder, where the tests read "arguments" and place the "fail" marker.
    fs::path binFolder() const { return DprintFormatterService::executablePath(resources.path()).parent_path(); }
    // The run folder named in the formatter's arguments (its config file lies there). Other
    // test processes format at the same time, so the shared temporary folder cannot be counted.
    fs::path runFolderOfLastRun() const {
        // Takes the path token that contains "tarnwick-dprint-", from just after the space before
        // it up to the first slash after it; for "... /tmp/tarnwick-dprint-ab12/x.json ..." this
        // yields "/tmp/tarnwick-dprint-ab12".
        auto arguments = readFile(binFolder() / "arguments");
        auto start = arguments.find("tarnwick-dprint-");
        // An empty path means no run folder was named; the caller asserts that the path is not
        // empty.
        if (start == std::string::npos) return {};
        auto end = arguments.find('/', start);
        auto slash = arguments.rfind(' ', start);
        auto from = slash == std::string::npos ? 0 : slash + 1;
        return fs::path(arguments.substr(from, end - from));
    }
};
} // namespace

// The formatting store formats on its own, asking its host for the page and handing the result
// back only while the same page of the same site is open.
TEST_F(WorkspaceFormattingTest, TheFormatterStoreHandsBackOnlyWhatBelongsToThePageStillOpen) {
    // The host reads the page and root through these captured optionals, so changing them during a
    // run acts as the user moving to another page or site.
    std::optional<std::u16string> page = u"index.html";
    std::optional<fs::path> root = fs::path("/sites/a");
    std::vector<std::u16string> applied;
    std::vector<std::optional<std::u16string>> errors;
    FormatterStore formatter(DprintFormatterService(resources.path()),
                             FormatterStore::Host{
                                 .selectedDocumentPath = [&] { return page; },
                                 .root = [&] { return root; },
                                 .editorText = [] { return SharedText(u"<p>hi</p>"); },
                                 .setErrorMessage = [&](std::optional<std::u16string> m) { errors.push_back(m); },
                                 .applyFormattedText = [&](std::u16string text) { applied.push_back(std::move(text)); },
                             });
    // A failure belongs to its page as a result does: one that lands after the user moved on
    // would stand in the window's error line over a page that never failed.
    struct Case {
        const char* name;
        bool fails;
        std::function<void()> meanwhile;
        bool handedBack;
    };
    // Each case says whether the formatter fails, what changes while it runs, and whether the
    // outcome should reach the host; when handedBack is false, neither text nor an error arrives.
    const Case cases[] = {
        {"nothing", false, [] {}, true},
        {"another page", false, [&] { page = u"about.html"; }, false},
        {"another site", false, [&] { root = fs::path("/sites/b"); }, false},
        {"failed", true, [] {}, true},
        {"failed, another page", true, [&] { page = u"about.html"; }, false},
        {"failed, another site", true, [&] { root = fs::path("/sites/b"); }, false},
    };
    // The marker is written or removed before each run and removed after the loop, so the later
    // checks get a working formatter.
    const fs::path failMarker = binFolder() / "fail";
    for (const auto& c : cases) {
        page = u"index.html";
        root = fs::path("/sites/a");
        applied.clear();
        errors.clear();
        // resources.write takes a path relative to its folder, hence lexically_relative.
        if (c.fails) resources.write(failMarker.lexically_relative(resources.path()), "");
        else fs::remove(failMarker);
        formatter.formatSelectedDocument();
        // isFormatting is already true when the call returns, so meanwhile changes the page or
        // site while the run is still outstanding.
        EXPECT_TRUE(formatter.isFormatting()) << c.name;
        c.meanwhile();
        ASSERT_TRUE(runMainLoopUntil([&] { return !formatter.isFormatting(); })) << c.name;
        EXPECT_FALSE(formatter.isPreparing()) << c.name;
        EXPECT_EQ(applied, c.handedBack && !c.fails ? std::vector<std::u16string>{u"<P>HI</P>"}
                                                    : std::vector<std::u16string>{})
            << c.name;
        // A handed-back outcome sets the error line exactly once: nullopt clears it after a
        // success, and the failure message replaces it after a failure.
        std::vector<std::optional<std::u16string>> expectedErrors;
        if (c.handedBack) expectedErrors.push_back(c.fails ? std::optional<std::u16string>(u"dprint formatting failed.")
                                                           : std::nullopt);
        EXPECT_EQ(errors, expectedErrors) << c.name;
    }
    fs::remove(failMarker);

    // Nothing to format, or a file the formatter does not know: said at once, nothing runs.
    for (auto [selected, message] : {std::pair<std::optional<std::u16string>, std::u16string>{
                                         std::nullopt, u"Select a document before formatting."},
                                     {u"notes.txt", u"dprint does not support formatting notes.txt."}}) {
        // Both refusals happen synchronously: no run starts and the message is there at once.
        page = selected;
        errors.clear();
        formatter.formatSelectedDocument();
        EXPECT_FALSE(formatter.isFormatting());
        EXPECT_EQ(errors, std::vector<std::optional<std::u16string>>{message});
    }
}

TEST_F(WorkspaceFormattingTest, AChangedResultIsOneUndoableEditThatIsAutosaved) {
    ASSERT_TRUE(store->selectedDocumentCanFormat());
    int reloads = 0;
    store->signal_previewReloadToken_changed().connect([&] { ++reloads; });
    store->formatSelectedDocument();
    EXPECT_TRUE(store->isFormattingDocument());
    // The single undo entry below shows that only one run applied a result.
    store->formatSelectedDocument();  // a second request while one runs returns at once
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->isFormattingDocument(); }));
    EXPECT_EQ(store->editorText(), u"<P>HI</P>");
    // The whole replacement is one undo entry, whose preview text is the text from before
    // formatting.
    EXPECT_EQ(store->selectedPageUndoHistory().size(), 1u);
    EXPECT_EQ(store->selectedPageUndoHistory().front().previewText(), u"<p>hi</p>");
    EXPECT_EQ(reloads, 1);
    // The formatter is given the file name after --stdin, and the config discovery and log level
    // flags appear on the same recorded line.
    EXPECT_EQ(readFile(binFolder() / "arguments").substr(0, 20), "fmt --stdin index.ht");
    EXPECT_NE(readFile(binFolder() / "arguments").find("--config-discovery=false --log-level error\n1\n"),
              std::string::npos);
    // Autosave writes the formatted text later, so the loop waits for the file on disk.
    ASSERT_TRUE(runMainLoopUntil([&] { return read("index.html") == "<P>HI</P>"; }));
    auto runFolder = runFolderOfLastRun();
    ASSERT_FALSE(runFolder.empty());
    // The run folder named in the arguments is deleted once the run ends.
    EXPECT_FALSE(fs::exists(runFolder)) << runFolder;

    // Formatting formatted text changes nothing and records nothing.
    store->formatSelectedDocument();
    // Formatting "<P>HI</P>" again returns the same text, so no undo entry is added and the error
    // line stays clear.
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->isFormattingDocument(); }));
    EXPECT_EQ(store->selectedPageUndoHistory().size(), 1u);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
}

TEST_F(WorkspaceFormattingTest, FailuresLeaveTheTextAlone) {
    // The fail marker makes the run fail: the failure is reported, and the editor text and undo
    // history stay untouched.
    resources.write(fs::path(binFolder() / "fail").lexically_relative(resources.path()), "");
    store->formatSelectedDocument();
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->isFormattingDocument(); }));
    EXPECT_EQ(error(), u"dprint formatting failed.");
    EXPECT_EQ(store->editorText(), u"<p>hi</p>");
    EXPECT_TRUE(store->selectedPageUndoHistory().empty());

    // With no selection, the request is refused at once and no run starts.
    ASSERT_TRUE(store->requestSelectDocument(std::nullopt));
    store->formatSelectedDocument();
    EXPECT_EQ(error(), u"Select a document before formatting.");
}

TEST_F(WorkspaceFormattingTest, AResultForADocumentNoLongerSelectedIsDropped) {
    // Another page is selected while the run is outstanding; the result is dropped, index.html's
    // edit session keeps its text, and autosave writes nothing new.
    store->formatSelectedDocument();
    ASSERT_TRUE(store->requestSelectDocument(u"about.html"));
    ASSERT_TRUE(runMainLoopUntil([&] { return !store->isFormattingDocument(); }));
    EXPECT_EQ(store->editorText(), u16(page("About")));
    EXPECT_EQ(store->editSessions().at(u"index.html").currentText().string(), u"<p>hi</p>");
    ASSERT_TRUE(waitForAutosaveToSettle());
    EXPECT_EQ(read("index.html"), "<p>hi</p>");
}

// A missing resource folder and a folder without the executable both report a missing resource;
// the latter gives the expected executable path as its detail. For that same folder, a name with
// no supported extension is refused by name before the missing executable is reported.
TEST(DprintFormatterServiceTests, MissingResourcesAreNamed) {
    EXPECT_EQ(DprintFormatterService(std::nullopt).format(u"x", u"a.html").error().description(),
              u"Bundled dprint resource is missing: ThirdParty/dprint.");
    TemporaryFolder root;
    auto result = DprintFormatterService(root.path()).format(u"x", u"a.html");
    EXPECT_EQ(result.error().kind, DprintFormatterError::Kind::missingResource);
    EXPECT_EQ(result.error().detail, u16(DprintFormatterService::executablePath(root.path()).string()));
    EXPECT_EQ(DprintFormatterService(root.path()).format(u"x", u"README").error().description(),
              u"dprint does not support formatting README.");
}
