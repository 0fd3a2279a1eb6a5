#pragma once
#include "TarnwickApp/Frontend/FrontendProjectRunner.h"
#include "TarnwickApp/Support/StoreProperty.h"
#include "TarnwickCore/Frontend/DevServerReadyScanner.h"
#include "TarnwickCore/Frontend/FrontendPreviewState.h"
#include "TarnwickCore/Frontend/FrontendProject.h"
#include "TarnwickCore/Text/URL.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The window's frontend preview: the dev server's state, its output log and whether the
// npm-install confirmation is showing; and the operations that drive the project: asking for and
// running "npm install", starting and stopping the dev server through the window's runner, and
// reloading the preview while the server warms up. Main thread only; setters notify only on a
// change. The site's project, the window's error line, the preview's reload and the page
// inspection it asks of its host, the workspace.
class FrontendPreviewStore {
public:
    struct Host {
        // The open site's frontend project, if it is one.
        std::function<const std::optional<FrontendProject>&()> project;
        // The project as detected again after "npm install".
        std::function<void(FrontendProject)> setProject;
        std::function<void(std::optional<std::u16string>)> setErrorMessage;
        std::function<void()> reloadPreview;
        std::function<void()> clearPageInspection;
        // "npm install" ended, well or not: it wrote into the project (package-lock.json).
        std::function<void()> installFinished;
    };

    static constexpr int preferredPort = 5173;
    // Waits between the reloads that follow a start while the dev server warms up.
    static constexpr std::array<std::chrono::milliseconds, 3> warmupDelays{
        std::chrono::milliseconds(350), std::chrono::milliseconds(900), std::chrono::milliseconds(1600)};

    // Without a host there is no project: the operations only say so.
    explicit FrontendPreviewStore(Host host = {});
    ~FrontendPreviewStore();
    FrontendPreviewStore(const FrontendPreviewStore&) = delete;
    FrontendPreviewStore& operator=(const FrontendPreviewStore&) = delete;

    const FrontendPreviewState& state() const { return state_.get(); }
    const std::u16string& logText() const { return logText_.get(); }
    bool isShowingInstallConfirmation() const { return isShowingInstallConfirmation_.get(); }
    // Set while a server runs that would outlive the application killed outright, because the
    // guard that ends it could not be found or started: says so and where it was looked for.
    const std::optional<std::u16string>& unguardedWarning() const { return unguardedWarning_.get(); }
    // The dev server has been started and runs, but has not yet said it is ready: the preview
    // has nothing to show until it does.
    bool isServerStarting() const { return isServerStarting_.get(); }

    // A state other than running clears the unguarded warning: no server runs then.
    void setState(FrontendPreviewState value) {
        if (!value.runningURL()) unguardedWarning_.set(std::nullopt);
        state_.set(std::move(value));
    }
    void setLogText(std::u16string value) { logText_.set(std::move(value)); }
    void setIsShowingInstallConfirmation(bool value) { isShowingInstallConfirmation_.set(value); }
    void setIsServerStarting(bool value) { isServerStarting_.set(value); }

    sigc::signal<void()>& signal_state_changed() { return state_.signal_changed(); }
    sigc::signal<void()>& signal_logText_changed() { return logText_.signal_changed(); }
    sigc::signal<void()>& signal_isServerStarting_changed() { return isServerStarting_.signal_changed(); }
    sigc::signal<void()>& signal_isShowingInstallConfirmation_changed() {
        return isShowingInstallConfirmation_.signal_changed();
    }
    sigc::signal<void()>& signal_unguardedWarning_changed() { return unguardedWarning_.signal_changed(); }

    // The project's initial state (or "No frontend project detected." without one), an empty
    // log, no confirmation.
    void configure(const std::optional<FrontendProject>& project);
    void configureUnsupported(std::u16string message);
    // Appends output as it came; the log keeps its last 4000 user-perceived characters.
    // Notifies on every append.
    void appendOutput(std::u16string_view text);

    static constexpr size_t logLimit = 4000;

    // Warm-up reloads still waiting for their time; once none is left, no more come.
    int pendingWarmupReloads() const { return pendingWarmupReloads_; }

    // The window's dev-server runner, made once for the life of the store.
    FrontendProjectRunner& runner() { return *runner_; }

    // Starts the project's dev server (stopping one that runs) and shows it in the preview.
    void start();
    void stop();
    // Shows the npm-install confirmation, for a frontend project.
    void requestInstall();
    // Runs "npm install" in the project and detects it again; reports through the state.
    // Returns at once.
    void install();
    // Output of the dev server or of npm: into the log; a server reporting it is ready while
    // running reloads the preview, however its words are cut or coloured.
    void handleRunnerOutput(std::u16string_view text);
    // The preview's load of `uri` was refused. When that is the running server's address and
    // its process runs, it does not listen yet: the preview is reloaded after a wait, again
    // while the loads are refused, for about a minute (the server's ready words start the count
    // again).
    void previewLoadRefused(std::string_view uri);
    // A reload after a refused load is waiting for its time.
    bool hasPendingLoadRetry() const { return loadRetry_.connected(); }
    // Another folder is being opened: the server stops, and anything a server started for the
    // old folder says later is dropped.
    void leaveSite();

private:
    const std::optional<FrontendProject>& project() const;
    void handleServerTermination(int status);
    void scheduleWarmupReloads(const URL& url, size_t step = 0);


    StoreProperty<FrontendPreviewState> state_{FrontendPreviewState::unsupported(u"No frontend project detected.")};
    StoreProperty<std::u16string> logText_;
    StoreProperty<bool> isShowingInstallConfirmation_{false};
    StoreProperty<std::optional<std::u16string>> unguardedWarning_;
    StoreProperty<bool> isServerStarting_{false};
    // Reads the running server's output for its ready words.
    DevServerReadyScanner readyScanner_;
    // The reload that tries a refused load again, and how many were made since the server
    // started or last said it was ready.
    sigc::connection loadRetry_;
    int loadRetries_ = 0;

    Host host_;
    std::unique_ptr<FrontendProjectRunner> runner_ = std::make_unique<FrontendProjectRunner>();
    // Counts folder loads, so a dev server's late news about an earlier folder is dropped.
    std::uint64_t siteGeneration_ = 0;
    // Results of worker threads and timers check it before touching the store.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int pendingWarmupReloads_ = 0;
};

} // namespace tarnwick
