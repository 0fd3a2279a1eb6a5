/*
 * Checks how a folder's package.json becomes a FrontendProject, which preview state that project
 * starts in, where node and npm are looked for, and which commands and environment install and run
 * the dev server. detect answers in two layers. An outer error means the manifest could not be
 * read or parsed. An empty inner optional means it parsed but describes no Vite React project. The
 * tool paths found are stored in the project, and both initialPreviewState and
 * FrontendProjectCommands read them.
 */
#include "TarnwickCore/Frontend/FrontendProjectCommands.h"
#include "TarnwickCore/Frontend/FrontendProjectDetector.h"
#include "TarnwickCore/Text/UTF8.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// Both tools are present, so a project built with this value passes the tool checks, and only
// hasNodeModules picks between needsInstall and ready.
const FrontendToolAvailability homebrew{"/opt/homebrew/bin/node", "/opt/homebrew/bin/npm"};

// Meets every rule the tests below show the detector applying: a dev script containing "vite", and
// vite, react and react-dom each named in a dependency map.
constexpr const char* viteManifest = R"({
  "name": "app",
  "scripts": {"dev": "vite", "build": "vite build"},
  "dependencies": {"react": "^18.3.1", "react-dom": "^18.3.1"},
  "devDependencies": {"vite": "^5.4.0"}
})";

} // namespace

TEST(FrontendProjectDetector, DetectsAViteReactProject) {
    TemporaryFolder folder;
    folder.write("app/package.json", viteManifest);
    fs::create_directory(folder.path() / "app" / "src");
    // The path goes into src and back out through "." and "..", yet rootURL must equal the plain
    // app folder, so detection normalises the path it is given.
    auto detected = FrontendProjectDetector(homebrew).detect(folder.path() / "app" / "." / "src" / "..");
    ASSERT_TRUE(detected.has_value());
    ASSERT_TRUE(detected->has_value());
    const FrontendProject& project = **detected;
    EXPECT_EQ(project.kind, FrontendProjectKind::viteReact);
    EXPECT_EQ(project.rootURL, folder.path() / "app");
    EXPECT_EQ(project.devScript, u"vite");
    EXPECT_FALSE(project.hasNodeModules);
    EXPECT_EQ(project.toolAvailability, homebrew);
    EXPECT_EQ(project.initialPreviewState(), FrontendPreviewState::needsInstall());

    // Creating node_modules and detecting again must flip hasNodeModules and move the state from
    // needsInstall to ready; the final inequality shows that field takes part in project equality.
    fs::create_directory(folder.path() / "app" / "node_modules");
    auto installed = FrontendProjectDetector(homebrew).detect(folder.path() / "app");
    ASSERT_TRUE(installed.has_value() && installed->has_value());
    EXPECT_TRUE((*installed)->hasNodeModules);
    EXPECT_EQ((*installed)->initialPreviewState(), FrontendPreviewState::ready());
    EXPECT_NE(**installed, project);
}

// Each case misses one rule and must give a successful detection with no project, not an error.
// The dev script is matched case-sensitively, the key must be dev, and a null scripts value is
// treated like a missing one.
TEST(FrontendProjectDetector, ManifestsThatAreNoProject) {
    struct Case {
        const char* manifest;
        const char* why;
    } cases[] = {
        {R"({"scripts": {"dev": "vite"}, "dependencies": {"vite": "5", "react": "18"}})", "no react-dom"},
        {R"({"scripts": {"dev": "Vite"}, "dependencies": {"vite": "5", "react": "18", "react-dom": "18"}})", "capital V"},
        {R"({"scripts": {"build": "vite"}, "dependencies": {"vite": "5", "react": "18", "react-dom": "18"}})", "no dev"},
        {R"({"dependencies": {"vite": "5", "react": "18", "react-dom": "18"}})", "no scripts"},
        {R"({"scripts": null, "dependencies": {"vite": "5", "react": "18", "react-dom": "18"}})", "null scripts"},
        {R"({"scripts": {"dev": "next dev"}, "dependencies": {"vite": "5", "react": "18", "react-dom": "18"}})", "no vite"},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        folder.write("package.json", c.manifest);
        auto detected = FrontendProjectDetector(homebrew).detect(folder.path());
        ASSERT_TRUE(detected.has_value()) << c.why;
        EXPECT_FALSE(detected->has_value()) << c.why;
    }
    // A folder with no package.json at all also reads as no project rather than as an error.
    TemporaryFolder empty;
    auto none = FrontendProjectDetector(homebrew).detect(empty.path());
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    // A pipe in the manifest's place is no manifest, and is never waited for.
    TemporaryFolder piped;
    const fs::path pipe = piped.path() / "package.json";
    // mkfifo puts a named pipe where package.json would be; opening it for reading blocks until
    // something opens it for writing.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // Detection runs on its own thread so that a hang becomes a timeout here instead of a stuck
    // test.
    auto fromPipe = std::async(std::launch::async, [&] { return FrontendProjectDetector(homebrew).detect(piped.path()); });
    // The write-side open releases a blocked reader; without it the future's destructor, which
    // waits for the std::async task, would hang after FAIL returns.
    if (fromPipe.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK)); // ends the hung read
        FAIL() << "the detector waited on the pipe";
    }
    auto detected = fromPipe.get();
    ASSERT_TRUE(detected.has_value());
    EXPECT_FALSE(detected->has_value());
}

// These manifests still count: "vite" is searched for anywhere in the dev script, the three
// packages may be spread over dependencies, devDependencies and peerDependencies, and empty or odd
// version strings pass.
TEST(FrontendProjectDetector, ManifestsThatCountAsAProject) {
    struct Case {
        const char* manifest;
        std::u16string devScript;
    } cases[] = {
        // A plain substring test: "invite.js" holds "vite".
        {R"({"scripts": {"dev": "node invite.js"}, "dependencies": {"vite": "", "react": "", "react-dom": ""}})",
         u"node invite.js"},
        // A null map counts as absent; versions are never looked at; unknown keys are ignored.
        {R"({"scripts": {"dev": "vite --open"}, "dependencies": null, "devDependencies": {"vite": "x"},
            "peerDependencies": {"react": "1", "react-dom": "1"}, "engines": [1, 2]})",
         u"vite --open"},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        folder.write("package.json", c.manifest);
        // No tools are known, yet detection succeeds; a missing node or npm only shows up later,
        // in initialPreviewState.
        auto detected = FrontendProjectDetector(FrontendToolAvailability{}).detect(folder.path());
        ASSERT_TRUE(detected.has_value()) << c.manifest;
        ASSERT_TRUE(detected->has_value()) << c.manifest;
        EXPECT_EQ((*detected)->devScript, c.devScript);
    }
}

// Each entry is not JSON, is a top-level array, has a number or array where a string or map is
// required, or holds a byte that is not valid UTF-8. All of them fail with corruptDataMessage,
// whereas null scripts above only means no project.
TEST(FrontendProjectDetector, UnreadableOrMalformedManifestsFail) {
    const char* malformed[] = {
        "{ not json",
        R"([1, 2])",
        R"({"scripts": {"dev": 5}, "dependencies": {"vite": "5", "react": "18", "react-dom": "18"}})",
        R"({"scripts": {"dev": "vite"}, "dependencies": ["vite", "react", "react-dom"]})",
        R"({"scripts": {"dev": "vite"}, "peerDependencies": {"react": 18}})",
        "{\"scripts\": {\"dev\": \"vite \xFF\"}}",
    };
    for (const char* manifest : malformed) {
        TemporaryFolder folder;
        folder.write("package.json", manifest);
        auto detected = FrontendProjectDetector(homebrew).detect(folder.path());
        ASSERT_FALSE(detected.has_value()) << manifest;
        EXPECT_EQ(detected.error().description(), FrontendProjectDetector::corruptDataMessage);
    }

    TemporaryFolder folder;
    // A directory named package.json cannot be read as a file; this fails too, and the description
    // must mention package.json.
    fs::create_directory(folder.path() / "package.json");
    auto directory = FrontendProjectDetector(homebrew).detect(folder.path());
    ASSERT_FALSE(directory.has_value());
    EXPECT_NE(u8(directory.error().description()).find("package.json"), std::string::npos);
}

// The first checks fix the order: a missing node is reported even when npm is missing too, then a
// missing npm, and only with both present does node_modules decide.
TEST(FrontendProject, InitialStateAndToolLookup) {
    auto project = [](FrontendToolAvailability tools, bool nodeModules) {
        return FrontendProject(FrontendProjectKind::viteReact, "/app", u"vite", nodeModules, std::move(tools));
    };
    EXPECT_EQ(project({std::nullopt, std::nullopt}, true).initialPreviewState(),
              FrontendPreviewState::failed(u"Node.js was not found. Install Node.js before starting the Vite preview."));
    EXPECT_EQ(project({"/usr/bin/node", std::nullopt}, true).initialPreviewState(),
              FrontendPreviewState::failed(u"npm was not found. Install npm before starting the Vite preview."));
    EXPECT_EQ(project(homebrew, false).initialPreviewState(), FrontendPreviewState::needsInstall());
    EXPECT_EQ(project(homebrew, true).initialPreviewState(), FrontendPreviewState::ready());

    const std::string nvm = "/home/me/.nvm/versions/node/v20.11.0/bin";
    struct Case {
        std::set<std::string> executables;
        std::string searchPath;
        FrontendToolAvailability found;
    } cases[] = {
        {{}, "", {std::nullopt, std::nullopt}},
        {{"/usr/bin/node", "/usr/local/bin/node", "/usr/bin/npm"}, "", {"/usr/local/bin/node", "/usr/bin/npm"}},
        {{"/opt/homebrew/bin/node", "/opt/homebrew/bin/npm", "/usr/bin/npm"}, "", homebrew},
        // Other folders of the search path are not looked in.
        {{"/home/me/.nvm/bin/node", "/bin/npm"}, "/bin:/home/me/.nvm/bin", {std::nullopt, std::nullopt}},
        {{"/home/me/.local/bin/node", "/home/me/.local/bin/npm"}, "", {"/home/me/.local/bin/node", "/home/me/.local/bin/npm"}},
        // A version manager's folder named by the search path comes first; a missing npm there
        // is looked for in the usual places.
        {{nvm + "/node", nvm + "/npm", "/usr/bin/node", "/usr/bin/npm"}, "/usr/bin:" + nvm + "/:/bin", {nvm + "/node", nvm + "/npm"}},
        {{nvm + "/node", "/usr/bin/node"}, nvm, {nvm + "/node", std::nullopt}},
        {{"/home/me/.volta/bin/node", "/home/me/.volta/bin/npm"}, "/home/me/.volta/bin", {"/home/me/.volta/bin/node", "/home/me/.volta/bin/npm"}},
        // A relative entry is never a tool folder.
        {{".nvm/versions/node/v1/bin/node"}, ".nvm/versions/node/v1/bin", {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        // current asks the predicate whether each candidate path is an executable, so each case's
        // set alone decides. /usr/local/bin wins over /usr/bin, and the home folder's .local/bin
        // is checked even with an empty search path. A search-path entry is used only when it is
        // an absolute version-manager folder under the home folder, and the trailing slash of the
        // nvm entry does not reach the result.
        auto found = FrontendToolAvailability::current([&](const std::string& path) { return c.executables.contains(path); },
                                                       c.searchPath, "/home/me");
        EXPECT_EQ(found, c.found) << c.searchPath;
    }

    // Without npm the project cannot install or start: the initial state says so.
    FrontendProject nodeOnly(FrontendProjectKind::viteReact, "/app", u"vite", true, cases[6].found);
    EXPECT_EQ(nodeOnly.initialPreviewState(),
              FrontendPreviewState::failed(u"npm was not found. Install npm before starting the Vite preview."));
}

// The options after "--" reach the dev script rather than npm. The root's trailing slash is
// dropped from workingDirectory, and npm's folder becomes the only PATH prefix.
TEST(FrontendProjectCommands, CommandLinesAndTheirEnvironment) {
    FrontendProject project(FrontendProjectKind::viteReact, "/work/app/", u"vite", true, homebrew);
    FrontendProcessCommand dev = FrontendProjectCommands::devCommand(project, 5174);
    EXPECT_EQ(dev.executablePath, "/opt/homebrew/bin/npm");
    EXPECT_EQ(dev.arguments, (std::vector<std::string>{"run", "dev", "--", "--host", "127.0.0.1", "--port", "5174",
                                                       "--strictPort"}));
    EXPECT_EQ(dev.workingDirectory, fs::path("/work/app"));
    EXPECT_EQ(dev.pathPrefixes, std::vector<std::string>{"/opt/homebrew/bin"});

    // The prefix goes first and its later copy leaves PATH, so /opt/homebrew/bin moves from last
    // to first. CI is forced to "1" even over "0", and other variables are kept.
    auto environment = dev.processEnvironment({{"PATH", "/usr/bin:/bin:/opt/homebrew/bin"}, {"CI", "0"}, {"LANG", "C"}});
    EXPECT_EQ(environment, (FrontendProcessCommand::Environment{
                               {"PATH", "/opt/homebrew/bin:/usr/bin:/bin"}, {"CI", "1"}, {"LANG", "C"}}));

    // Without npm, install runs /usr/bin/env npm, which finds npm through PATH, and node's folder
    // becomes the prefix. Building the command twice yields equal commands.
    FrontendProject noNpm(FrontendProjectKind::viteReact, "/work/app", u"vite", true, {"/usr/local/bin/node", std::nullopt});
    FrontendProcessCommand install = FrontendProjectCommands::installCommand(noNpm);
    EXPECT_EQ(install.executablePath, "/usr/bin/env");
    EXPECT_EQ(install.arguments, (std::vector<std::string>{"npm", "install"}));
    EXPECT_EQ(install.pathPrefixes, std::vector<std::string>{"/usr/local/bin"});
    EXPECT_EQ(install, FrontendProjectCommands::installCommand(noNpm));

    // Empty prefixes and later duplicates are dropped in first-seen order: "", /a, /b, /a, ""
    // becomes /a, /b.
    FrontendProcessCommand bare("/usr/bin/env", {"npm"}, "/w", {"", "/a", "/b", "/a", ""});
    EXPECT_EQ(bare.pathPrefixes, (std::vector<std::string>{"/a", "/b"}));
    FrontendProcessCommand none("/usr/bin/env", {"npm"}, "/w", {});
    // Empty entries of the inherited PATH go as well. With no PATH given and no prefixes, no PATH
    // key is added, while CI is set even in an empty environment.
    EXPECT_EQ(none.processEnvironment({{"PATH", "::/usr/bin::"}}).at("PATH"), "/usr/bin");
    EXPECT_FALSE(none.processEnvironment({{"HOME", "/h"}}).contains("PATH"));
    EXPECT_EQ(none.processEnvironment({}).at("CI"), "1");
}

// Running states print their URL and differ when the URLs differ. Exit status 15 reads as a plain
// stop, 127 as a missing command, and 1 as an unexpected exit.
TEST(FrontendPreview, TextsOfStatesAndExits) {
    struct Case {
        FrontendPreviewState state;
        std::u16string text;
    } cases[] = {
        {FrontendPreviewState::unsupported(u"No frontend project detected."), u"No frontend project detected."},
        {FrontendPreviewState::running(*URL::parse("http://127.0.0.1:5173/")), u"Running at http://127.0.0.1:5173/"},
        {FrontendPreviewState::failed(u"npm install failed."), u"npm install failed."},
        {FrontendPreviewState::needsInstall(), u"Dependencies not installed"},
        {FrontendPreviewState::ready(), u"Ready to start"},
        {FrontendPreviewState::installing(), u"Installing dependencies..."},
        {FrontendPreviewState::stopped(), u"Preview stopped"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.state.displayText(), c.text);
    EXPECT_NE(FrontendPreviewState::running(*URL::parse("http://127.0.0.1:5173/")),
              FrontendPreviewState::running(*URL::parse("http://127.0.0.1:5174/")));

    EXPECT_EQ(FrontendPreviewExitMessage::message(15), u"Vite preview stopped.");
    EXPECT_EQ(FrontendPreviewExitMessage::message(127),
              u"Vite preview could not find a required command. Check that Node.js and npm are available to Tarnwick.");
    EXPECT_EQ(FrontendPreviewExitMessage::message(1),
              u"Vite preview exited unexpectedly. Check the preview log for details.");
}
