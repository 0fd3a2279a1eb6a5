/*
 * Shows that making a starter site leaves nothing behind when the process is killed partway, and
 * that a whole make writes the given page text and a Git folder, then refuses a second make.
 */
#include "TarnwickApp/Pages/StarterSiteWriter.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

// The process killed outright while the site is made: nothing stands under the site's name.
TEST(StarterSiteWriter, AMakingKilledOutrightLeavesNothingUnderTheSitesName) {
    TemporaryFolder folder;
    const fs::path target = fs::absolute(folder.path()).lexically_normal() / "Site";
    // The make runs in a forked child so the SIGKILL from the hook ends only the child;
    // WIFSIGNALED below confirms the kill came before _exit.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        StarterSiteWriter::setBeforeRepositoryHook([](const fs::path&) { ::raise(SIGKILL); });
        (void)StarterSiteWriter::make(target, u"<!doctype html>\n");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(fs::exists(target));

    // Made whole, its page holds the text given.
    ASSERT_TRUE(StarterSiteWriter::make(target, u"<!doctype html>\n"));
    EXPECT_EQ(readFile(target / "index.html"), "<!doctype html>\n");
    EXPECT_TRUE(fs::is_directory(target / ".git"));
    EXPECT_EQ(StarterSiteWriter::make(target, u"again").error(), u"Site already exists.");
    EXPECT_EQ(readFile(target / "index.html"), "<!doctype html>\n");
}
