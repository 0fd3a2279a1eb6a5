#pragma once
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Views/Git/GitDetailsSheet.h"
#include "TarnwickApp/Views/Git/StatusStripView.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/GitTestRepository.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tarnwick::test {

inline constexpr int fileCount = 5000;
inline constexpr int commitCount = 20000;

// Folders of 100 pages: a commit rewrites three small trees, not one tree of 5,000 entries.
inline std::string pageName(int i) {
    return i == 0 ? "index.html" : fmt::format("pages/{:02}/page-{:04}.html", i / 100, i);
}

inline std::string pageText(int i, int version) {
    return fmt::format("<!doctype html><title>Page {}</title><h1>Page {}</h1><p>Version {}.</p>\n", i, i, version);
}

// A repository of 5,000 pages and 20,000 commits written in one git fast-import run, then
// every page changed in the working tree. index.html is touched by only every 2,500th commit,
// so its eight newest commits lie spread over the whole history.
inline void writeLargeRepository(const std::filesystem::path& folder) {
    GitTestRepository repo(folder);
    const auto stream = folder / ".git" / "import-stream";
    {
        std::ofstream out(stream, std::ios::binary);
        auto inlineFile = [&](const std::string& path, const std::string& text) {
            out << "M 100644 inline " << path << "\ndata " << text.size() << "\n" << text << "\n";
        };
        auto header = [&](int n, const std::string& message) {
            out << "commit refs/heads/main\nmark :" << n << "\ncommitter Tarnwick Test <test@tarnwick.invalid> "
                << 1700000000 + n << " +0000\ndata " << message.size() << "\n" << message << "\n";
            if (n > 1) out << "from :" << n - 1 << "\n";
        };
        header(1, "Start the site");
        for (int i = 0; i < fileCount; ++i) inlineFile(pageName(i), pageText(i, 0));
        out << "\n";
        for (int n = 2; n <= commitCount; ++n) {
            const int page = n % 2500 == 0 ? 0 : 1 + n % (fileCount - 1);
            header(n, fmt::format("Edit {} (change {})", pageName(page), n));
            inlineFile(pageName(page), pageText(page, n));
            out << "\n";
        }
    }
    GError* error = nullptr;
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    g_subprocess_launcher_set_stdin_file_path(launcher, stream.c_str());
    GSubprocess* import = g_subprocess_launcher_spawn(launcher, &error, "git", "-C", folder.c_str(), "fast-import",
                                                      "--quiet", nullptr);
    ASSERT_NE(import, nullptr) << error->message;
    ASSERT_TRUE(g_subprocess_wait_check(import, nullptr, &error)) << error->message;
    g_object_unref(import);
    g_object_unref(launcher);
    std::filesystem::remove(stream);
    repo.git({"symbolic-ref", "HEAD", "refs/heads/main"});
    repo.git({"reset", "-q", "--hard"});
    for (int i = 0; i < fileCount; ++i) {
        std::ofstream(folder / pageName(i), std::ios::binary) << pageText(i, -1) << "<!-- edited in the tree -->\n";
    }
}

// No Git work running in the store.
inline bool gitIdle(WorkspaceStore& store) {
    return !store.gitStore().isStatusRefreshRunning() && !store.gitStore().isSelectedFileSnapshotRunning() &&
           !store.gitStore().fileOperationIsRunning();
}

// Opens a window on the large repository in `folder` with index.html selected and waits until
// Git has listed every change.
inline void openLargeRepositoryWindow(const std::filesystem::path& folder, ContentView*& window) {
    window = &test::openSiteWindow(folder);
    auto& store = window->store();
    ASSERT_TRUE(store.requestSelectDocument(u"index.html"));
    ASSERT_TRUE(runMainLoopUntil([&] { return gitIdle(store); }, std::chrono::seconds(120)));
    ASSERT_EQ(store.gitStatus().lines.size(), static_cast<size_t>(fileCount));
    auto* strip = window->detail().statusStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->gitTitle(), "5000 Git changes");
}

// The sheet on index.html of the large repository: every other change, and the page's own
// history found across the whole history.
inline void expectSheetShowsTheLargeRepository(GitDetailsSheet& sheet) {
    EXPECT_EQ(sheet.statusWord(), "Modified");
    ASSERT_EQ(sheet.otherEntryRows().size(), static_cast<size_t>(fileCount - 1));
    EXPECT_EQ(sheet.otherEntryRows().front(), " M " + pageName(1));
    ASSERT_EQ(sheet.historyRows().size(), 8u);
    EXPECT_EQ(sheet.historyRows().front().second, "Edit index.html (change 20000)");
    EXPECT_EQ(sheet.historyRows().back().second, "Edit index.html (change 2500)");
    EXPECT_TRUE(sheet.restoreButton().get_sensitive());
}

} // namespace tarnwick::test
