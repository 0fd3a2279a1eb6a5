#pragma once
#include "TarnwickApp/Settings/UserDefaults.h"
#include "TarnwickApp/Views/Git/GitDetailsSheet.h"
#include "TarnwickApp/Views/Git/StatusStripView.h"
#include "TarnwickApp/Kit/SymbolIcons.h"
#include "TarnwickApp/Views/Settings/ThemeController.h"
#include "TarnwickApp/Workspace/WorkspaceRecentProjectsStore.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/GitTestRepository.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/SiteLoading.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick::test {

inline void clickButton(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// Runs git in `folder` and answers whether it succeeded, for the commands a test expects to
// fail (a merge that stops on a conflict).
inline bool tryGit(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"git", "-C", folder.c_str()};
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    gint status = 0;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr,
                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, nullptr, &status, nullptr))
        return false;
    return g_spawn_check_wait_status(status, nullptr);
}

// A window's store on a real site folder with the status strip in a real window, as the
// window's detail view places it.
struct GitViewHarness {
    TemporaryFolder folder;
    UserDefaults defaults{folder.path() / "defaults.json"};
    WorkspaceRecentProjectsStore recent{defaults};
    std::unique_ptr<WorkspaceStore> store = std::make_unique<WorkspaceStore>(recent, DprintFormatterService(std::nullopt));
    std::unique_ptr<Gtk::Window> window = std::make_unique<Gtk::Window>();
    std::unique_ptr<StatusStripView> strip;

    GitViewHarness() { window->set_default_size(900, 80); }
    ~GitViewHarness() {
        if (strip && strip->gitDetailsSheet()) strip->setIsShowingGitDetails(false);
        waitForIdleGit();
        strip.reset();
        window->destroy();
        runMainLoopUntilIdle();
    }

    std::filesystem::path site() const { return folder.path() / "site"; }
    std::filesystem::path write(const std::string& relative, std::string_view contents) const {
        return folder.write(std::filesystem::path("site") / relative, contents);
    }
    std::string read(const std::string& relative) const { return readFile(site() / relative); }

    // Opens the site, selects the page and shows the strip once Git has answered.
    void open(const std::u16string& page) {
        test::loadSite(*store, site());
        ASSERT_TRUE(store->requestSelectDocument(page)) << u8(store->errorMessage().value_or(u""));
        ASSERT_NE(store->selectedDocument(), nullptr);
        showStrip();
        ASSERT_TRUE(waitForIdleGit());
    }
    void showStrip() {
        strip = std::make_unique<StatusStripView>(*store);
        window->set_child(*strip);
        window->present();
    }

    bool waitForIdleGit() {
        return runMainLoopUntil([&] {
            return !store->gitStore().isStatusRefreshRunning() && !store->gitStore().isSelectedFileSnapshotRunning() &&
                   !store->gitStore().fileOperationIsRunning();
        });
    }

    // The strip's Git button, then the sheet with its fresh snapshot fully shown.
    GitDetailsSheet* openSheet() {
        clickButton(strip->gitButton());
        auto* sheet = strip->gitDetailsSheet();
        if (!sheet) return nullptr;
        if (!runMainLoopUntil([&] { return sheet->get_visible() && sheet->get_width() > 0; })) return nullptr;
        if (!waitForIdleGit()) return nullptr;
        if (!runMainLoopUntil([&] { return sheet->otherEntriesComplete(); })) return nullptr;
        return sheet;
    }
};

} // namespace tarnwick::test
