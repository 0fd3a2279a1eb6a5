#pragma once
#include "TarnwickApp/Corvallum/CorvallumStore.h"
#include "TarnwickApp/Settings/UserDefaults.h"
#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"

#include "Tests/App/Preview/LargePreviewPages.h"
#include "Tests/Support/GitTestRepository.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/SiteLoading.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tarnwick::test {

inline std::string page(std::string_view title) {
    return "<!doctype html><html><head><title>" + std::string(title) + "</title></head><body><h1>" +
           std::string(title) + "</h1></body></html>";
}

// A resource folder whose "formatter" is a small shell script standing in for dprint: it
// records its arguments and its NO_COLOR, and upper-cases its input (or fails when a file
// "fail" lies beside it).
inline void writeUpperCasingFormatter(const TemporaryFolder& resources) {
    auto executable = resources.write(DprintFormatterService::executablePath(resources.path()).lexically_relative(resources.path()),
                                      "#!/bin/sh\n"
                                      "echo \"$@\" > \"$(dirname \"$0\")/arguments\"\n"
                                      "echo \"$NO_COLOR\" >> \"$(dirname \"$0\")/arguments\"\n"
                                      "if [ -f \"$(dirname \"$0\")/fail\" ]; then printf '\\n  \\n' >&2; exit 1; fi\n"
                                      "tr a-z A-Z\n");
    chmod(executable.c_str(), 0755);
    for (const auto& plugin : DprintFormatterService::pluginURLs(resources.path()))
        resources.write(plugin.lexically_relative(resources.path()), "wasm");
}

// A visible element's record as the collector sends it.
inline CorvallumDOMRecord record(std::u16string tag, CorvallumRect rect, std::optional<std::u16string> text = std::nullopt,
                                 std::optional<std::u16string> rendered = std::nullopt) {
    CorvallumDOMRecordFields fields;
    fields.tagName = std::move(tag);
    fields.rect = rect;
    fields.textSnippet = std::move(text);
    fields.renderedTextSnippet = std::move(rendered);
    fields.isVisible = true;
    return CorvallumDOMRecord(std::move(fields));
}

// A store on a temporary folder, with the helpers the workspace tests share.
class WorkspaceStoreTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    UserDefaults defaults{folder.path() / "defaults.json"};
    WorkspaceRecentProjectsStore recent{defaults};
    std::unique_ptr<WorkspaceStore> store = std::make_unique<WorkspaceStore>(recent, DprintFormatterService(std::nullopt));

    std::filesystem::path site() const { return folder.path() / "site"; }
    std::filesystem::path write(const std::string& relative, std::string_view contents) const {
        return folder.write(std::filesystem::path("site") / relative, contents);
    }
    std::string read(const std::string& relative) const { return readFile(site() / relative); }

    // A site of the given pages in a repository with everything committed.
    GitTestRepository committedSite(std::initializer_list<std::pair<std::string, std::string>> files) {
        for (const auto& [path, contents] : files) write(path, contents);
        GitTestRepository repo(site());
        repo.commitAll("initial");
        return repo;
    }

    // A Vite React project whose "dev" script runs serve.sh (`serve` its text) through the real
    // npm, standing in for Vite.
    void writeServeScriptProject(std::string_view serve) const {
        write("package.json", R"({
  "scripts": {"dev": "sh ./serve.sh vite"},
  "dependencies": {"react": "^18.0.0", "react-dom": "^18.0.0"},
  "devDependencies": {"vite": "^5.0.0"}
})");
        write("src/App.jsx", "export default function App() { return <h1>Hi</h1>; }\n");
        write("serve.sh", serve);
    }

    // Loads the 20,000-element page and has a first fence over all of it mapped, so that the next
    // fence replaces a result in place: `records` are that fence's records, one per element,
    // `bottom` the last one's top.
    void loadWholePageWithAFenceInPlace(std::vector<CorvallumDOMRecord>& records, double& bottom) {
        write("index.html", twentyThousandElements(false));
        test::loadSite(*store, site());
        ASSERT_EQ(store->selectedPageID(), u"index.html");
        records = fenceRecordsOfEveryElement(store->editorText(), bottom);
        ASSERT_GE(records.size(), 20000u);
        store->applyCorvallumRecords(records, {0, 0, 1000, bottom + 50}, u"index.html");
        ASSERT_TRUE(runMainLoopUntil([&] { return store->corvallumStore().result().has_value(); }, std::chrono::seconds(60)));
    }

    // What the window does for each keystroke: the binding writes the text, the observer
    // reports the change.
    void type(std::u16string_view text) {
        store->setEditorText(std::u16string(text));
        store->editorTextDidChange();
    }

    bool waitForGitStatus() {
        return runMainLoopUntil([&] { return store->gitStatus().state != GitStatusSnapshot::State::loading; });
    }
    bool waitForIdleGit() {
        return runMainLoopUntil(
            [&] { return !store->gitStore().isStatusRefreshRunning() && !store->gitStore().isSelectedFileSnapshotRunning(); });
    }
    // Until no autosave waits for its delay or is being written: after this, a save that was
    // dropped can no longer land.
    bool waitForAutosaveToSettle() {
        return runMainLoopUntil([&] { return !store->hasPendingAutosave() && !store->isAutosaveBeingWritten(); });
    }
    // Until every background task of the process has handed its result back: a stale result
    // that was to be dropped has been dropped by then.
    // Until the folder being opened has been read and its result applied (or dropped), and a
    // new page's write has landed with its rescan.
    bool waitForSiteLoad() {
        return runMainLoopUntil([&] { return !store->isCreatingPage() && !store->isLoadingSite(); },
                                std::chrono::seconds(60));
    }
    // New Page as the sheet asks for it: false when refused at once, or once the worker's answer
    // lands when the page was not made or git would not add it.
    bool createPage(std::u16string_view path, bool addToGit) {
        // The answer's slot outlives this call, should the answer come after the wait gave up.
        auto made = std::make_shared<std::optional<bool>>();
        if (!store->createPage(path, addToGit, [made](bool answer) { *made = answer; })) return false;
        if (!runMainLoopUntil([&] { return made->has_value(); }, std::chrono::seconds(60))) return false;
        return **made;
    }
    static bool waitForBackgroundResults() {
        return runMainLoopUntil([] { return BackgroundTask::underWay() == 0; });
    }
    std::u16string error() const { return store->errorMessage().value_or(u"<none>"); }
};

} // namespace tarnwick::test
