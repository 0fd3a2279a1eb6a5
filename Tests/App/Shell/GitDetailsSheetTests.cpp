/*
 * Drives the Git status strip and the Git details sheet through a GitViewHarness. Each test builds
 * a site folder, usually a committed repository made by committedSite, and opens a page. It then
 * checks the strip's title, detail, icon and colour class, and the sheet's paths, status word,
 * buttons, other changes and history. stateCases is one table shared by expectState's text checks
 * and by the colour test, where render and inkOf turn the windows into pixels and pick out the
 * text colour. Track and restore run git off the main thread, so each test clicks and then waits
 * for idle git before checking the sheet.
 */
#include "TarnwickApp/Support/BackgroundTask.h"
#include "Tests/App/Shell/GitViewHarness.h"
#include "Tests/Support/Gtk/WaitForPaint.h"
#include "Tests/Support/SiteLoading.h"

#include <glibmm/main.h>

#include <gtkmm/widgetpaintable.h>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// Builds a small HTML page whose title and heading both carry `title`, so a different title gives
// different file contents and shows up in git as a change.
std::string page(std::string_view title) {
    return "<!doctype html><html><head><title>" + std::string(title) + "</title></head><body><h1>" +
           std::string(title) + "</h1></body></html>\n";
}

// A site in a repository with index.html and about.html committed.
GitTestRepository committedSite(const GitViewHarness& h) {
    // The pages are written before commitAll runs, so the first commit holds both of them.
    h.write("index.html", page("Home"));
    h.write("about.html", page("About"));
    GitTestRepository repo(h.site());
    repo.commitAll("Start the site");
    // The repository is handed back so a case can run more git commands in it, as the added and
    // merge conflict cases do.
    return repo;
}

// PATH without git for the life of the value.
struct GitMissingFromPath {
    // Members are initialised in declaration order, so this takes the caller's PATH before the
    // constructor body replaces it.
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    TemporaryFolder emptyBin;
    // An empty folder as the only PATH entry leaves no git executable to be found while the value
    // lives; the destructor puts the saved PATH back.
    GitMissingFromPath() { setenv("PATH", emptyBin.path().c_str(), 1); }
    ~GitMissingFromPath() { setenv("PATH", saved.c_str(), 1); }
};

// One row of the state table. setUp builds the files and returns the page to select. The strip
// fields are compared with the status strip, and the rest with the opened sheet.
struct StateCase {
    const char* name;
    // Builds the site and answers the page to select.
    std::function<std::u16string(GitViewHarness&)> setUp;
    // The strip.
    std::string title, detail, symbol, stripClass;
    // The sheet.
    std::string word, wordClass;
    // The sheet's own status line for the page in git's short-status form, or nullopt when git
    // lists nothing for it, as in the clean and not-a-repository rows.
    std::optional<std::string> entry;
    // Expected sensitivity of the Track and Restore buttons: in this table only the untracked row
    // can be tracked, and only modified rows can be restored.
    bool canTrack, canRestore;
    // Status lines of changed files other than the selected page; an empty list means the sheet
    // shows its no-other-changes state.
    std::vector<std::string> others;
    // History rows expected for the page: 1 after the single starting commit, 2 for index.html in
    // the merge row (the start plus the trunk commit), and 0 for pages never committed.
    size_t historyCount;
};

// Returned by value, so the colour test can append its git-missing row to its own copy.
std::vector<StateCase> stateCases() {
    return {
        {"clean", [](GitViewHarness& h) { committedSite(h); return u"index.html"; },
         "Git clean", "No tracked or untracked changes.", "checkmark.circle", "tarnwick-git-green",
         "Clean", "tarnwick-git-green", std::nullopt, false, false, {}, 1},
        {"modified",
         [](GitViewHarness& h) {
             committedSite(h);
             h.write("index.html", page("Home, edited"));
             return u"index.html";
         },
         "1 Git change", " M index.html", "square.and.pencil", "tarnwick-git-sky",
         "Modified", "tarnwick-warning", " M index.html", false, true, {}, 1},
        {"untracked, with another change",
         [](GitViewHarness& h) {
             committedSite(h);
             // about.html becomes modified and new.html untracked, so the selected page is
             // untracked while about.html is listed among the other changes; the strip counts
             // both.
             h.write("about.html", page("About, edited"));
             h.write("new.html", page("New"));
             return u"new.html";
         },
         "2 Git changes", " M about.html\n?? new.html", "square.and.pencil", "tarnwick-git-sky",
         "Untracked", "tarnwick-git-red", "?? new.html", true, false, {" M about.html"}, 0},
        {"added",
         [](GitViewHarness& h) {
             auto repo = committedSite(h);
             h.write("new.html", page("New"));
             repo.git({"add", "new.html"});
             return u"new.html";
         },
         "1 Git change", "A  new.html", "square.and.pencil", "tarnwick-git-sky",
         "Added", "tarnwick-warning", "A  new.html", false, false, {}, 0},
        // Names beyond ASCII and with blanks, as the files are named (git's short status quotes
        // them: "\303\244lter.html").
        {"names beyond ASCII",
         [](GitViewHarness& h) {
             // The nested page is written before the commit, so it is tracked. The folder with a
             // blank in its name comes after the commit, so git reports that untracked folder as a
             // whole rather than the file inside it.
             h.write("blog/2023/\u00E4lter.html", page("\u00C4lter"));
             committedSite(h);
             h.write("blog/2023/\u00E4lter.html", page("\u00C4lter, edited"));
             h.write("\u00DCber uns/Team & Geschichte.html", page("Team"));
             return u"blog/2023/\u00E4lter.html";
         },
         "2 Git changes", " M blog/2023/\u00E4lter.html\n?? \u00DCber uns/", "square.and.pencil", "tarnwick-git-sky",
         "Modified", "tarnwick-warning", " M blog/2023/\u00E4lter.html", false, true, {"?? \u00DCber uns/"}, 1},
        // Git lists no ignored file in the repository's status; the file itself reads as ignored.
        {"ignored",
         [](GitViewHarness& h) {
             // The ignore rule is committed with the site. ignored.html, written afterwards, stays
             // out of the status count, so the strip says Git clean, while the sheet shows the
             // file's own '!!' entry.
             h.write(".gitignore", "ignored.html\n");
             committedSite(h);
             h.write("ignored.html", page("Ignored"));
             return u"ignored.html";
         },
         "Git clean", "No tracked or untracked changes.", "checkmark.circle", "tarnwick-git-green",
         "Ignored", "dim-label", "!! ignored.html", false, false, {}, 0},
        {"not a repository",
         [](GitViewHarness& h) {
             // No repository is made, so git finds none for this folder.
             h.write("index.html", page("Home"));
             return u"index.html";
         },
         "Not a Git repo", "The selected folder is not inside a Git repository.", "exclamationmark.triangle",
         "tarnwick-warning", "Unavailable", "tarnwick-git-red", std::nullopt, false, false, {}, 0},
        {"merge conflict",
         [](GitViewHarness& h) {
             auto repo = committedSite(h);
             repo.git({"checkout", "-q", "-b", "side"});
             h.write("index.html", page("Home from the side"));
             repo.commitAll("Side title");
             // '-' returns to the branch that was current before 'side', and the conflicting trunk
             // commit goes there.
             repo.git({"checkout", "-q", "-"});
             h.write("index.html", page("Home from the trunk"));
             repo.commitAll("Trunk title");
             // Both branches changed the same page from the same start, so the merge must stop on
             // a conflict and tryGit must report failure; index.html then reads as 'UU'.
             EXPECT_FALSE(tryGit(h.site(), {"merge", "-q", "side"}));
             return u"index.html";
         },
         "1 Git change", "UU index.html", "square.and.pencil", "tarnwick-git-sky",
         "Conflicted", "tarnwick-git-red", "UU index.html", false, false, {}, 2},
    };
}

// Checks the strip first, then opens the sheet and checks it against the same row. It closes the
// sheet with its close button and waits until the strip drops its pointer to the sheet and reports
// it hidden.
void expectState(GitViewHarness& h, const StateCase& c) {
    EXPECT_EQ(h.strip->gitTitle(), c.title);
    EXPECT_EQ(h.strip->gitDetail(), c.detail);
    EXPECT_EQ(h.strip->gitIconName(), SymbolIcons::iconName(c.symbol));
    EXPECT_EQ(h.strip->gitColorClass(), c.stripClass);
    EXPECT_FALSE(h.strip->showsError());

    auto* sheet = h.openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(h.strip->isShowingGitDetails());
    // The selected page's ID in UTF-8, or empty when none is selected; the header, workspace and
    // git paths must all equal it on these sites.
    const auto page = u8(h.store->selectedPageID().value_or(u""));
    EXPECT_EQ(sheet->headerPath(), page);
    EXPECT_EQ(sheet->workspacePath(), page);
    EXPECT_EQ(sheet->gitPath(), page);
    EXPECT_EQ(sheet->statusWord(), c.word);
    EXPECT_EQ(sheet->statusColorClass(), c.wordClass);
    EXPECT_EQ(sheet->statusEntry(), c.entry ? std::optional<std::string>(*c.entry) : std::nullopt);
    EXPECT_EQ(sheet->trackButton().get_sensitive(), c.canTrack);
    EXPECT_EQ(sheet->restoreButton().get_sensitive(), c.canRestore);
    EXPECT_EQ(sheet->otherEntryRows(), c.others);
    // Each empty placeholder must follow its list: no-other-changes shows exactly when `others` is
    // empty, and no-history exactly when the count is zero.
    EXPECT_EQ(sheet->showsNoOtherChanges(), c.others.empty());
    EXPECT_EQ(sheet->historyRows().size(), c.historyCount);
    EXPECT_EQ(sheet->showsNoHistory(), c.historyCount == 0);
    EXPECT_EQ(sheet->errorText(), std::nullopt);

    clickButton(sheet->closeButton());
    EXPECT_TRUE(runMainLoopUntil([&] { return h.strip->gitDetailsSheet() == nullptr; }));
    EXPECT_FALSE(h.strip->isShowingGitDetails());
}

// Each row gets a new harness and site, so no file, repository or sheet carries over to the next
// row; one ThemeController spans the whole loop.
TEST(GitStatusViews, EveryRepositoryStateInTheStripAndTheSheet) {
    ThemeController theme;
    for (const auto& c : stateCases()) {
        SCOPED_TRACE(c.name);
        GitViewHarness h;
        auto selected = c.setUp(h);
        h.open(selected);
        expectState(h, c);
    }
}

// The site is a real repository with an edit, yet with git gone from PATH the views must read
// exactly like the not-a-repository row. setUp is nullptr because expectState never calls it.
TEST(GitStatusViews, GitMissingFromThePathReadsAsNoRepository) {
    GitViewHarness h;
    committedSite(h);
    h.write("index.html", page("Home, edited"));
    // PATH is changed only after the repository is built, since committedSite itself runs git.
    GitMissingFromPath noGit;
    h.open(u"index.html");
    expectState(h, {"git missing", nullptr, "Not a Git repo", "The selected folder is not inside a Git repository.",
                    "exclamationmark.triangle", "tarnwick-warning", "Unavailable", "tarnwick-git-red", std::nullopt,
                    false, false, {}, 0});
}

TEST(GitStatusViews, StripShowsLoadingNoWorkspaceAndAFailingStatus) {
    GitViewHarness h;
    // Before any site is loaded, the strip shows the no-workspace state.
    h.showStrip();
    EXPECT_EQ(h.strip->gitTitle(), "No workspace");
    EXPECT_EQ(h.strip->gitDetail(), "Open a local site folder.");
    EXPECT_EQ(h.strip->gitIconName(), SymbolIcons::iconName("folder"));
    EXPECT_EQ(h.strip->gitColorClass(), "dim-label");

    auto repo = committedSite(h);
    // The strip is checked right after loadSite, before the status refresh has answered, so it
    // must show the checking state; waitForIdleGit then lets the answer in.
    test::loadSite(*h.store, h.site());
    // Until the refresh answers.
    EXPECT_EQ(h.strip->gitTitle(), "Checking Git");
    EXPECT_EQ(h.strip->gitDetail(), "Reading repository status.");
    EXPECT_EQ(h.strip->gitIconName(), SymbolIcons::iconName("hourglass"));
    EXPECT_EQ(h.strip->gitColorClass(), "dim-label");
    ASSERT_TRUE(h.waitForIdleGit());
    EXPECT_EQ(h.strip->gitTitle(), "Git clean");

    // A damaged index: the status command fails and git's own words are the detail.
    h.write(".git/index", "not an index");
    // A new status is requested so that the damaged index gets read.
    h.store->refreshGitStatus();
    ASSERT_TRUE(h.waitForIdleGit());
    EXPECT_EQ(h.strip->gitTitle(), "Git unavailable");
    // Only the word 'index' is required of the detail, since the rest of the wording is git's own.
    EXPECT_NE(h.strip->gitDetail().find("index"), std::string::npos) << h.strip->gitDetail();
    EXPECT_EQ(h.strip->gitIconName(), SymbolIcons::iconName("exclamationmark.triangle"));
    EXPECT_EQ(h.strip->gitColorClass(), "tarnwick-warning");
    // With the status failing, the sheet offers neither Track nor Restore.
    auto* sheet = h.openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->statusWord(), "Unavailable");
    EXPECT_FALSE(sheet->trackButton().get_sensitive());
    EXPECT_FALSE(sheet->restoreButton().get_sensitive());
}

TEST(GitStatusViews, StripCutsTheDetailToTwoLinesAndTheErrorToOne) {
    // detailText keeps at most two lines and marks a cut with an ellipsis: 'a\nb\nc' keeps 'a' and
    // 'b' and becomes 'a\nb…', while two lines or fewer pass unchanged.
    EXPECT_EQ(StatusStripView::detailText("a\nb\nc"), "a\nb…");
    EXPECT_EQ(StatusStripView::detailText("a\nb"), "a\nb");
    EXPECT_EQ(StatusStripView::detailText("a"), "a");

    GitViewHarness h;
    committedSite(h);
    for (const char* name : {"one.html", "two.html", "three.html", "four.html", "five.html"}) h.write(name, page(name));
    h.open(u"index.html");
    // Five untracked pages give the count in the title, while the detail keeps only git's first
    // two entries followed by the ellipsis.
    EXPECT_EQ(h.strip->gitTitle(), "5 Git changes");
    EXPECT_EQ(h.strip->gitDetail(), "?? five.html\n?? four.html…");

    // The strip's height with a one-line error is the reference. The long message below holds a
    // line break and 40 repeated phrases, yet it must neither add height nor widen the strip
    // beyond 900.
    ASSERT_TRUE(runMainLoopUntil([&] { return h.strip->get_height() > 0; }));
    h.store->setErrorMessage(u"Short.");
    ASSERT_TRUE(test::waitForLayout(*h.strip));
    const int height = h.strip->get_height();
    std::u16string longMessage = u"fatal: first line of a long message\nsecond line";
    for (int i = 0; i < 40; ++i) longMessage += u" and more words";
    h.store->setErrorMessage(longMessage);
    ASSERT_TRUE(test::waitForLayout(*h.strip));
    EXPECT_TRUE(h.strip->showsError());
    // The shown error text keeps no line break.
    EXPECT_EQ(h.strip->errorText().find('\n'), std::string::npos);
    EXPECT_EQ(h.strip->get_height(), height) << "the error line stays one line";
    EXPECT_LE(h.strip->get_width(), 900) << "a long message does not widen the window";
    // Clearing the message with nullopt hides the error line.
    h.store->setErrorMessage(std::nullopt);
    EXPECT_FALSE(h.strip->showsError());
}

TEST(GitDetailsSheet, WithoutASelectedFileEverythingIsEmptyAndDisabled) {
    // With no page selected, the sheet built straight on the window shows its placeholder header,
    // empty paths, Unavailable in red, both buttons off and both empty states.
    GitViewHarness h;
    h.window->present();
    GitDetailsSheet sheet(*h.window, *h.store);
    EXPECT_EQ(sheet.headerPath(), "No file selected");
    EXPECT_EQ(sheet.workspacePath(), "");
    EXPECT_EQ(sheet.gitPath(), "");
    EXPECT_EQ(sheet.statusWord(), "Unavailable");
    EXPECT_EQ(sheet.statusColorClass(), "tarnwick-git-red");
    EXPECT_EQ(sheet.statusEntry(), std::nullopt);
    EXPECT_FALSE(sheet.trackButton().get_sensitive());
    EXPECT_FALSE(sheet.restoreButton().get_sensitive());
    EXPECT_TRUE(sheet.showsNoOtherChanges());
    EXPECT_TRUE(sheet.showsNoHistory());
}

TEST(GitDetailsSheet, TrackAddsTheFileOffTheMainThreadAndTheSheetFollows) {
    GitViewHarness h;
    committedSite(h);
    h.write("new.html", page("New"));
    h.open(u"new.html");
    auto* sheet = h.openSheet();
    ASSERT_NE(sheet, nullptr);
    // Only an untracked page makes Track sensitive.
    ASSERT_TRUE(sheet->trackButton().get_sensitive());

    clickButton(sheet->trackButton());
    // The click returns before git has run; the sheet shows the work and allows no second one.
    EXPECT_TRUE(h.store->gitStore().fileOperationIsRunning());
    EXPECT_TRUE(sheet->showsProgress());
    EXPECT_FALSE(sheet->trackButton().get_sensitive());
    // Once git is idle, the sheet has taken the new state without closing: new.html reads as
    // added, so Track turns off again, and the strip's detail follows.
    ASSERT_TRUE(h.waitForIdleGit());
    EXPECT_FALSE(sheet->showsProgress());
    EXPECT_TRUE(sheet->get_visible()) << "the sheet stays open";
    EXPECT_EQ(sheet->statusWord(), "Added");
    EXPECT_EQ(sheet->statusEntry(), std::string("A  new.html"));
    EXPECT_FALSE(sheet->trackButton().get_sensitive());
    EXPECT_EQ(sheet->errorText(), std::nullopt);
    EXPECT_EQ(h.strip->gitDetail(), "A  new.html");
    EXPECT_FALSE(h.strip->showsError());
}

TEST(GitDetailsSheet, AFailedTrackShowsGitsMessageInTheSheetAndThenInTheStrip) {
    GitViewHarness h;
    committedSite(h);
    h.write("new.html", page("New"));
    h.open(u"new.html");
    auto* sheet = h.openSheet();
    ASSERT_NE(sheet, nullptr);
    // Another git holds the index.
    h.write(".git/index.lock", "");
    clickButton(sheet->trackButton());
    ASSERT_TRUE(h.waitForIdleGit());
    // The add fails while the lock file exists. Git's message must name index.lock, the page stays
    // untracked, and Track can be pressed again.
    ASSERT_TRUE(sheet->errorText().has_value());
    EXPECT_NE(sheet->errorText()->find("index.lock"), std::string::npos) << *sheet->errorText();
    EXPECT_EQ(sheet->statusWord(), "Untracked");
    EXPECT_TRUE(sheet->trackButton().get_sensitive());
    // Once the sheet is closed, the strip's error line shows the same message.
    clickButton(sheet->closeButton());
    ASSERT_TRUE(runMainLoopUntil([&] { return h.strip->gitDetailsSheet() == nullptr; }));
    EXPECT_TRUE(h.strip->showsError());
    EXPECT_NE(h.strip->errorText().find("index.lock"), std::string::npos);
}

TEST(GitDetailsSheet, RestoreAsksFirstCancelChangesNothingAndConfirmingRestoresOnce) {
    GitViewHarness h;
    committedSite(h);
    h.write("index.html", page("Home, saved edit"));
    h.open(u"index.html");
    auto* sheet = h.openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->restoreButton().get_sensitive());
    // An unsaved edit on top of the saved one, its autosave pending.
    h.store->setEditorText(u"unsaved edit");
    h.store->editorTextDidChange();
    int restores = 0;
    // Counts the git file operations started: the handler runs on each change of the running flag
    // and adds 1 only when it turns true, so one restore adds exactly 1.
    h.store->gitStore().signal_fileOperationIsRunning_changed().connect([&] { restores += h.store->gitStore().fileOperationIsRunning(); });

    // Restore asks first: the click only shows the confirmation, which names the page in its
    // secondary text.
    clickButton(sheet->restoreButton());
    ASSERT_TRUE(sheet->isConfirmingRestore());
    auto* confirmation = sheet->restoreConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_TRUE(confirmation->get_visible());
    EXPECT_EQ(confirmation->property_text().get_value(), "Restore selected file from Git HEAD?");
    EXPECT_EQ(confirmation->property_secondary_text().get_value(),
              "This replaces only index.html with its latest committed contents. Other changed files are left alone.");
    // Cancelling hides the confirmation and starts no operation, so the saved file and the unsaved
    // editor text both stay as they were.
    confirmation->response(Gtk::ResponseType::CANCEL);
    EXPECT_FALSE(sheet->isConfirmingRestore());
    EXPECT_FALSE(confirmation->get_visible());
    // Whatever the answer started off the main thread has come back by now.
    ASSERT_TRUE(runMainLoopUntil([&] { return BackgroundTask::underWay() == 0; }));
    EXPECT_EQ(restores, 0);
    EXPECT_EQ(h.read("index.html"), page("Home, saved edit"));
    EXPECT_EQ(h.store->editorText(), u"unsaved edit");

    // Closing the confirmation with the window's close button is a cancel too.
    clickButton(sheet->restoreButton());
    sheet->restoreConfirmation()->response(Gtk::ResponseType::DELETE_EVENT);
    EXPECT_FALSE(sheet->isConfirmingRestore());
    EXPECT_EQ(restores, 0);

    // The restored text and the file's new state reach the sheet together: what the sheet shows
    // before any other source runs after the text lands is already the restored state.
    std::optional<std::string> statusWhenRestoredTextLanded;
    // Runs on every editor text change but acts only once the text equals the committed page. A
    // high-priority idle then reads the status word before default-priority sources get a turn.
    auto textWatch = h.store->signal_editorText_changed().connect([&] {
        if (h.store->editorText() != u16(page("Home"))) return;
        Glib::signal_idle().connect_once([&] { statusWhenRestoredTextLanded = sheet->statusWord(); }, Glib::PRIORITY_HIGH);
    });
    clickButton(sheet->restoreButton());
    // ACCEPT starts the restore; the confirming state ends at once while git runs in the
    // background.
    sheet->restoreConfirmation()->response(Gtk::ResponseType::ACCEPT);
    EXPECT_FALSE(sheet->isConfirmingRestore());
    ASSERT_TRUE(h.waitForIdleGit());
    textWatch.disconnect();
    EXPECT_EQ(statusWhenRestoredTextLanded, std::optional<std::string>("Clean"));
    // Exactly one operation ran, and afterwards the file and the editor both hold the committed
    // page and the page's undo history is empty.
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(h.read("index.html"), page("Home"));
    EXPECT_EQ(h.store->editorText(), u16(page("Home")));
    EXPECT_TRUE(h.store->selectedPageUndoHistory().empty());
    EXPECT_TRUE(sheet->get_visible());
    EXPECT_EQ(sheet->statusWord(), "Clean");
    // Restore turns off because the page is clean again.
    EXPECT_FALSE(sheet->restoreButton().get_sensitive());
    EXPECT_EQ(h.strip->gitTitle(), "Git clean");
    // The cancelled autosave never writes the unsaved edit: none is pending or being written.
    ASSERT_TRUE(runMainLoopUntil([&] { return !h.store->hasPendingAutosave() && !h.store->isAutosaveBeingWritten(); }));
    EXPECT_EQ(h.read("index.html"), page("Home"));
}

TEST(GitDetailsSheet, AnotherPageShowsItsPathAtOnceAndSaysGitIsCheckedUntilItsStateArrives) {
    GitViewHarness h;
    committedSite(h);
    h.write("about.html", page("About, edited"));
    h.open(u"index.html");
    auto* sheet = h.openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->statusWord(), "Clean");

    // Selecting another page starts a snapshot load at once, so the sheet is checked while that
    // load is still running.
    ASSERT_TRUE(h.store->requestSelectDocument(u"about.html"));
    ASSERT_TRUE(h.store->gitStore().isSelectedFileSnapshotLoading());
    // Nothing of index.html's state is shown for about.html while git answers.
    EXPECT_EQ(sheet->headerPath(), "about.html");
    EXPECT_EQ(sheet->workspacePath(), "about.html");
    // While the snapshot loads, the sheet shows the new path, a checking word and progress, and
    // both actions are off; the no-history placeholder stays hidden.
    EXPECT_EQ(sheet->statusWord(), "Checking Git\u2026");
    EXPECT_TRUE(sheet->showsProgress());
    EXPECT_FALSE(sheet->restoreButton().get_sensitive());
    EXPECT_FALSE(sheet->trackButton().get_sensitive());
    EXPECT_FALSE(sheet->showsNoHistory());

    ASSERT_TRUE(h.waitForIdleGit());
    EXPECT_FALSE(h.store->gitStore().isSelectedFileSnapshotLoading());
    EXPECT_EQ(sheet->headerPath(), "about.html");
    // When the snapshot arrives, the edited about.html reads Modified and can be restored.
    EXPECT_EQ(sheet->statusWord(), "Modified");
    EXPECT_FALSE(sheet->showsProgress());
    EXPECT_TRUE(sheet->restoreButton().get_sensitive());
}

TEST(GitDetailsSheet, RestoreRecreatesADeletedFileAndShowsAFailureInPlace) {
    GitViewHarness h;
    auto repo = committedSite(h);
    h.open(u"about.html");
    // The page is deleted from disk after it was opened, so the sheet reads it as Deleted and
    // still offers a restore.
    std::filesystem::remove(h.site() / "about.html");
    auto* sheet = h.openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->statusWord(), "Deleted");
    EXPECT_EQ(sheet->statusColorClass(), "tarnwick-warning");
    ASSERT_TRUE(sheet->restoreButton().get_sensitive());
    // confirmRestore shows the same confirmation the button does, and ACCEPT answers it.
    sheet->confirmRestore();
    sheet->restoreConfirmation()->response(Gtk::ResponseType::ACCEPT);
    ASSERT_TRUE(h.waitForIdleGit());
    EXPECT_EQ(h.read("about.html"), page("About"));
    EXPECT_EQ(sheet->statusWord(), "Clean");

    // A committed version that is not UTF-8 text is refused, and the sheet says so.
    h.write("about.html", "caf\xe9\n");
    // The committed version of the page is now not UTF-8, while the UTF-8 working copy makes the
    // page Modified again; refreshing the snapshot lets the sheet see that before the restore.
    repo.commitAll("Latin-1 about page");
    h.write("about.html", page("About, in UTF-8"));
    h.store->refreshSelectedPageGitSnapshot();
    ASSERT_TRUE(h.waitForIdleGit());
    ASSERT_TRUE(sheet->restoreButton().get_sensitive());
    sheet->confirmRestore();
    sheet->restoreConfirmation()->response(Gtk::ResponseType::ACCEPT);
    ASSERT_TRUE(h.waitForIdleGit());
    // The restore is refused with the service's not-UTF-8 message, leaving the working file and
    // its Modified state in place.
    EXPECT_EQ(sheet->errorText(), std::string(GitStatusService::notUTF8Message));
    EXPECT_EQ(h.read("about.html"), page("About, in UTF-8"));
    EXPECT_EQ(sheet->statusWord(), "Modified");
}

// Renders a widget as the display would draw it.
GdkTexture* render(Gtk::Widget& widget) {
    // Snapshots the widget's paintable at its current size, then has the renderer of the widget's
    // native surface turn the node into a texture. It gives nullptr when the snapshot holds no
    // node, so callers retry inside the main loop; the caller owns the returned texture.
    auto paintable = Gtk::WidgetPaintable::create(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(GDK_PAINTABLE(paintable->gobj()), GDK_SNAPSHOT(snapshot), widget.get_width(),
                           widget.get_height());
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (!node) return nullptr;
    graphene_rect_t viewport =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(widget.get_width()), static_cast<float>(widget.get_height()));
    GdkTexture* texture =
        gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(widget.get_native()->gobj())), node, &viewport);
    gsk_render_node_unref(node);
    return texture;
}

// Channel values from 0 to 255 in red, green, blue order, whatever order the texture stores them
// in.
struct Pixel {
    int r, g, b;
};

// The most saturated pixel inside `area` of the rendered `root`: the colour text is drawn in.
Pixel inkOf(GdkTexture* texture, Gtk::Widget& root, Gtk::Widget& area) {
    // Downloads the whole texture at 4 bytes a pixel with a row stride of width*4, then scans only
    // the rectangle `area` covers, with its origin translated into `root`'s coordinates and
    // clamped to the texture's bounds.
    const int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
    std::vector<guchar> data(static_cast<size_t>(width) * height * 4);
    gdk_texture_download(texture, data.data(), static_cast<gsize>(width) * 4);
    double x0 = 0, y0 = 0;
    area.translate_coordinates(root, 0, 0, x0, y0);
    Pixel best{0, 0, 0};
    // Spread, the largest channel minus the smallest, stands in for saturation: greys and white
    // score 0, while (89, 184, 255) scores 166. Starting at -1 lets the first pixel win, and an
    // empty rectangle gives black.
    int bestSpread = -1;
    for (int y = std::max(0, int(y0)); y < std::min(height, int(y0) + area.get_height()); ++y)
        for (int x = std::max(0, int(x0)); x < std::min(width, int(x0) + area.get_width()); ++x) {
            const guchar* p = &data[(static_cast<size_t>(y) * width + x) * 4]; // B G R A
            const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
            if (spread > bestSpread) {
                bestSpread = spread;
                // Stored back in red, green, blue order.
                best = {p[2], p[1], p[0]};
            }
        }
    return best;
}

void save(GdkTexture* texture, const std::string& name) {
    // A PNG is written only when TARNWICK_SCREENSHOT_DIR is set, as <dir>/<name>.png; otherwise
    // nothing is saved.
    if (const char* folder = std::getenv("TARNWICK_SCREENSHOT_DIR")) {
        std::string path = std::string(folder) + "/" + name + ".png";
        gdk_texture_save_to_png(texture, path.c_str());
    }
}

std::string fileName(std::string text) {
    // Spaces and commas become dashes, so 'untracked, with another change' becomes
    // 'untracked--with-another-change'.
    for (auto& c : text)
        if (c == ' ' || c == ',') c = '-';
    return text;
}

// Every state drawn in light and dark: the state's colour really reaches the strip's title and
// the sheet's status word (saved as pictures when TARNWICK_SCREENSHOT_DIR is set).
TEST(GitStatusViews, EachStateIsDrawnInItsColourInLightAndDark) {
    ThemeController theme;
    auto cases = stateCases();
    // Adds a git-missing row; its strip texts are empty because this test checks only the colour
    // classes.
    cases.push_back({"git missing",
                     [](GitViewHarness& h) {
                         committedSite(h);
                         // PATH is cut only after committedSite has used git. The loop puts it
                         // back once the sheet is open, from the value captured before the loop.
                         setenv("PATH", "/nonexistent", 1);
                         return u"index.html";
                     },
                     "", "", "", "tarnwick-warning", "", "tarnwick-git-red", std::nullopt, false, false, {}, 0});
    // Taken once, before any row changes PATH.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Light first, then dark, and each row gets a new harness in the chosen theme.
    for (bool dark : {false, true}) {
        theme.setPreferDark(dark);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (dark ? ", dark" : ", light"));
            GitViewHarness h;
            h.window->set_default_size(1000, 60);
            auto selected = c.setUp(h);
            h.open(selected);
            auto* sheet = h.openSheet();
            // Restored after every row, not only git missing, so later rows find git again.
            setenv("PATH", path.c_str(), 1);
            ASSERT_NE(sheet, nullptr);
            // Both windows have laid out and painted the state in the chosen theme.
            ASSERT_TRUE(test::waitForLayout(*h.strip));
            ASSERT_TRUE(test::waitForLayout(*sheet));
            // The ink is checked against its class. Sky must be within 8 of (89, 184, 255) in each
            // channel. Green must be well above red and blue. Warning needs red over green over
            // blue by more than 30 each. Red must exceed both other channels by more than 60. Any
            // other class, such as dim-label, is not checked.
            auto expectHue = [](Pixel ink, const std::string& cssClass) {
                if (cssClass == "tarnwick-git-sky") {
                    EXPECT_NEAR(ink.r, 89, 8);
                    EXPECT_NEAR(ink.g, 184, 8);
                    EXPECT_NEAR(ink.b, 255, 8);
                } else if (cssClass == "tarnwick-git-green") {
                    EXPECT_GT(ink.g, ink.r + 40);
                    EXPECT_GT(ink.g, ink.b + 20);
                } else if (cssClass == "tarnwick-warning") {
                    EXPECT_GT(ink.r, ink.g + 30);
                    EXPECT_GT(ink.g, ink.b + 30);
                } else if (cssClass == "tarnwick-git-red") {
                    EXPECT_GT(ink.r, ink.g + 60);
                    EXPECT_GT(ink.r, ink.b + 60);
                }
            };
            GdkTexture* strip = nullptr;
            // Rendering is retried in the main loop until a texture comes back; each texture is
            // unreferenced once it has been checked and saved.
            ASSERT_TRUE(runMainLoopUntil([&] { return (strip = render(*h.window)) != nullptr; }, 60s));
            // The window's texture is searched only over the git button's first inner child, in
            // window coordinates, and matched against the strip's class.
            expectHue(inkOf(strip, *h.window, *h.strip->gitButton().get_child()->get_first_child()), c.stripClass);
            save(strip, "git-" + fileName(c.name) + (dark ? "-dark" : "-light") + "-strip");
            g_object_unref(strip);

            auto& content = *sheet;
            GdkTexture* drawn = nullptr;
            ASSERT_TRUE(runMainLoopUntil([&] { return (drawn = render(content)) != nullptr; }, 60s));
            // The sheet is rendered on its own and searched over its status label, matched against
            // the word's class.
            expectHue(inkOf(drawn, content, sheet->statusLabel()), c.wordClass);
            save(drawn, "git-" + fileName(c.name) + (dark ? "-dark" : "-light") + "-sheet");
            g_object_unref(drawn);
        }
    }
    // Drops the forced light or dark choice once both passes are done.
    theme.setPreferDark(std::nullopt);
}

} // namespace
