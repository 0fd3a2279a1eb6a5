/*
 * Drives the Vite dev-server preview of the open frontend project. `start` and `install` check the
 * project and its tools, then hand the work to `runner_`. The runner's output and exit come back
 * through `handleRunnerOutput` and `handleServerTermination`, which update the state, the log and
 * the host's preview. Every runner callback holds a weak pointer to `alive_` and a site generation
 * or root, so late output for a destroyed store or a left folder is dropped. After a start,
 * warm-up reloads, the ready scanner and refused-load retries reload the preview until the server
 * answers.
 */
#include "TarnwickApp/Frontend/FrontendPreviewStore.h"

#include "TarnwickApp/Frontend/ProcessGroupGuard.h"
#include "TarnwickCore/Frontend/DevServerLoadRetry.h"
#include "TarnwickCore/Frontend/FrontendProjectCommands.h"
#include "TarnwickCore/Frontend/FrontendProjectDetector.h"
#include "TarnwickCore/Text/UTF8.h"

#include <fmt/format.h>
#include <glibmm/main.h>
#include <unicode/ubrk.h>

#include <filesystem>
#include <algorithm>
#include <string_view>

namespace tarnwick {

namespace {
// Fills each absent Host callback with a no-op, so the store calls them without checking. An
// absent `project` callback yields an empty optional.
FrontendPreviewStore::Host withDefaults(FrontendPreviewStore::Host host) {
    // Static, because the callback returns a reference that must outlive the call.
    static const std::optional<FrontendProject> none;
    if (!host.project) host.project = []() -> const std::optional<FrontendProject>& { return none; };
    if (!host.setProject) host.setProject = [](FrontendProject) {};
    if (!host.setErrorMessage) host.setErrorMessage = [](std::optional<std::u16string>) {};
    if (!host.reloadPreview) host.reloadPreview = [] {};
    if (!host.clearPageInspection) host.clearPageInspection = [] {};
    if (!host.installFinished) host.installFinished = [] {};
    return host;
}
} // namespace

// Any state without a running URL (stopped, failed, installing, unsupported) clears the starting
// flag, whichever path set that state.
FrontendPreviewStore::FrontendPreviewStore(Host host) : host_(withDefaults(std::move(host))) {
    // A server that is no longer running is not starting either, however it ended.
    state_.signal_changed().connect([this] {
        if (!state().runningURL()) isServerStarting_.set(false);
    });
}

// Resetting `alive_` makes pending callbacks fail to lock their weak pointer. The retry timer
// captures `this`, so it is disconnected as well.
FrontendPreviewStore::~FrontendPreviewStore() {
    alive_.reset();
    loadRetry_.disconnect();
}

const std::optional<FrontendProject>& FrontendPreviewStore::project() const { return host_.project(); }

void FrontendPreviewStore::leaveSite() {
    stop();
    // Callbacks of any server started before this point compare against the old generation and are
    // ignored.
    ++siteGeneration_;
}

void FrontendPreviewStore::configure(const std::optional<FrontendProject>& project) {
    setState(project ? project->initialPreviewState() : FrontendPreviewState::unsupported(u"No frontend project detected."));
    setLogText(u"");
    setIsShowingInstallConfirmation(false);
}

void FrontendPreviewStore::configureUnsupported(std::u16string message) {
    setState(FrontendPreviewState::unsupported(std::move(message)));
    setLogText(u"");
    setIsShowingInstallConfirmation(false);
}

} // namespace tarnwick

namespace tarnwick {

namespace {
// The last `count` grapheme clusters of the text (all of it when it has fewer).
std::u16string_view lastGraphemes(std::u16string_view text, size_t count) {
    // Walks back from the end over `count` character boundaries. For "ab👍" with count 2, the last
    // boundary is 4 and the two steps back give 2, then 1, so the result is "b👍". If the iterator
    // cannot be opened, the cut is made in code units instead.
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return text.substr(text.size() > count ? text.size() - count : 0);
    int32_t start = ubrk_last(it);
    for (size_t i = 0; i < count; ++i) {
        int32_t previous = ubrk_previous(it);
        // The text has fewer clusters than `count`, so all of it is kept.
        if (previous == UBRK_DONE) {
            start = 0;
            break;
        }
        start = previous;
    }
    ubrk_close(it);
    return text.substr(static_cast<size_t>(start));
}
} // namespace

void FrontendPreviewStore::appendOutput(std::u16string_view text) {
    auto log = logText_.get();
    log.append(text);
    // Cheap test first: fewer code units than the limit means fewer characters too.
    if (log.size() > logLimit) log = std::u16string(lastGraphemes(log, logLimit));
    logText_.replace(std::move(log));
}

} // namespace tarnwick

namespace tarnwick {

namespace {
// The port of an address such as "http://127.0.0.1:5174/", or `fallback` when it names none.
int portOf(const URL& url, int fallback) {
    std::string_view text = url.absoluteString();
    auto authority = text.find("//");
    if (authority == std::string_view::npos) return fallback;
    auto end = text.find('/', authority + 2);
    auto host = text.substr(authority + 2, end == std::string_view::npos ? std::string_view::npos : end - authority - 2);
    auto colon = host.rfind(':');
    // A "]" after the colon means the colon lies inside a bracketed IPv6 address, which here names
    // no port.
    if (colon == std::string_view::npos || host.find(']', colon) != std::string_view::npos) return fallback;
    int port = 0;
    for (char c : host.substr(colon + 1)) {
        if (c < '0' || c > '9' || port > 65535) return fallback;
        port = port * 10 + (c - '0');
    }
    return colon + 1 < host.size() ? port : fallback;
}
} // namespace

void FrontendPreviewStore::start() {
    if (!project()) {
        host_.setErrorMessage(u"No frontend project detected.");
        return;
    }
    // Copied, so the checks and the runner all work on the same value within this call.
    const FrontendProject project = *this->project();
    if (!project.hasNodeModules) {
        setState(FrontendPreviewState::needsInstall());
        return;
    }
    // With no node_modules, the state asks for an install instead of failing. Missing tools fail
    // with a message naming the missing tool.
    if (!project.toolAvailability.nodePath) {
        setState(
            FrontendPreviewState::failed(u"Node.js was not found. Install Node.js before starting the Vite preview."));
        return;
    }
    if (!project.toolAvailability.npmPath) {
        setState(
            FrontendPreviewState::failed(u"npm was not found. Install npm before starting the Vite preview."));
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // A server started for a folder that is no longer open has nothing to say to the new one.
    const std::uint64_t load = siteGeneration_;
    auto stillCurrent = [this, alive, load] { return alive.lock() && siteGeneration_ == load; };
    auto url = runner_->startDevServer(
        project, preferredPort,
        [this, stillCurrent](std::u16string text) {
            if (stillCurrent()) handleRunnerOutput(text);
        },
        [this, stillCurrent](int status) {
            if (stillCurrent()) handleServerTermination(status);
        });
    if (!url) {
        setState(FrontendPreviewState::failed(url.error()));
        return;
    }
    // Set before the command is echoed below: `handleRunnerOutput` scans for readiness only while
    // a running URL is set.
    setState(FrontendPreviewState::running(*url));
    if (!runner_->devServerIsGuarded()) {
        const auto guard = ProcessGroupGuard::executable();
        std::error_code error;
        // The message says "could not be started" when the guard executable exists, and "was not
        // found" when it does not.
        unguardedWarning_.set(
            u16(fmt::format("Unguarded: {} {}, so this server may keep running should Tarnwick be killed.",
                            guard.string(), std::filesystem::exists(guard, error) ? "could not be started" : "was not found")));
    }
    // Every start begins with a fresh ready scan, no pending retry and no retries counted.
    readyScanner_.reset();
    loadRetry_.disconnect();
    loadRetries_ = 0;
    isServerStarting_.set(true);
    // Echoes the command with the port taken from the returned URL, falling back to
    // `preferredPort` when the URL names none.
    handleRunnerOutput(u16(fmt::format("$ npm run dev -- --host 127.0.0.1 --port {} --strictPort\n",
                                               portOf(*url, preferredPort))));
    if (unguardedWarning()) appendOutput(*unguardedWarning() + u"\n");
    host_.reloadPreview();
    scheduleWarmupReloads(*url);
    host_.clearPageInspection();
}

// A server stopped through `stop` is already in the stopped state, so its later exit is not
// reported as a failure. Status 0 means stopped; any other status means failed.
void FrontendPreviewStore::handleServerTermination(int status) {
    if (!state().runningURL()) return;
    setState(status == 0 ? FrontendPreviewState::stopped()
                                               : FrontendPreviewState::failed(FrontendPreviewExitMessage::message(status)));
    host_.reloadPreview();
}

// Each timer schedules the next one, so each delay counts from the previous reload. With delays d0
// and d1, the reloads fall at d0 and at d0 + d1 after the start.
void FrontendPreviewStore::scheduleWarmupReloads(const URL& url, size_t step) {
    if (step >= warmupDelays.size()) return;
    std::weak_ptr<bool> alive = alive_;
    // Not recorded and never cancelled: a stop or a failure makes the remaining checks fail.
    ++pendingWarmupReloads_;
    Glib::signal_timeout().connect_once(
        [this, alive, url, step] {
            if (!alive.lock()) return;
            --pendingWarmupReloads_;
            // The reload happens only while this same URL is still running, but the chain runs to
            // its end either way.
            if (state().runningURL() == url) host_.reloadPreview();
            scheduleWarmupReloads(url, step + 1);
        },
        static_cast<unsigned>(warmupDelays[step].count()));
}

void FrontendPreviewStore::stop() {
    // The runner is stopped and the retry cancelled even without a project. The state changes only
    // while a server runs.
    runner_->stopDevServer();
    loadRetry_.disconnect();
    if (!project()) return;
    if (state().runningURL()) {
        setState(FrontendPreviewState::stopped());
        host_.reloadPreview();
    }
}

void FrontendPreviewStore::requestInstall() {
    if (project()) setIsShowingInstallConfirmation(true);
}

// Runs the same project and tool checks as `start`, then echoes the command into the log before
// npm runs.
void FrontendPreviewStore::install() {
    if (!project()) {
        host_.setErrorMessage(u"No frontend project detected.");
        return;
    }
    auto project = *this->project();
    if (!project.toolAvailability.nodePath) {
        setState(
            FrontendPreviewState::failed(u"Node.js was not found. Install Node.js before installing dependencies."));
        return;
    }
    if (!project.toolAvailability.npmPath) {
        setState(
            FrontendPreviewState::failed(u"npm was not found. Install npm before installing dependencies."));
        return;
    }
    setState(FrontendPreviewState::installing());
    handleRunnerOutput(u"$ npm install\n");
    std::weak_ptr<bool> alive = alive_;
    // Another folder may have been opened while npm ran: its preview state and log are not
    // this install's to change.
    auto stillCurrent = [this, alive, root = project.rootURL] {
        return alive.lock() && this->project() && this->project()->rootURL == root;
    };
    runner_->installDependencies(
        project,
        [this, stillCurrent](std::u16string output) {
            if (stillCurrent()) handleRunnerOutput(output);
        },
        [this, stillCurrent, project](FrontendCommandRunResult result) {
            if (!stillCurrent()) return;
            // Called on success and on failure alike, before the state changes.
            host_.installFinished();
            if (!result.succeeded) {
                setState(FrontendPreviewState::failed(std::move(result.message)));
                return;
            }
            // Detects the project again, since node_modules exists now. A detection error and "no
            // project" each end in a failed state.
            auto detected = FrontendProjectDetector(FrontendToolAvailability::current()).detect(project.rootURL);
            if (!detected) {
                setState(FrontendPreviewState::failed(detected.error().description()));
            } else if (!*detected) {
                setState(
                    FrontendPreviewState::failed(u"Vite React project was not detected after installing dependencies."));
            } else {
                auto state = (*detected)->initialPreviewState();
                // A project that still reports a needed install right after one is shown as ready,
                // so the user is not asked again.
                if (state == FrontendPreviewState::needsInstall()) state = FrontendPreviewState::ready();
                host_.setProject(std::move(**detected));
                setState(std::move(state));
            }
        });
}

void FrontendPreviewStore::handleRunnerOutput(std::u16string_view text) {
    // Every piece of output is logged, but readiness is scanned for only while a server runs.
    appendOutput(text);
    if (!state().runningURL()) return;
    if (!readyScanner_.scan(text)) return;
    isServerStarting_.set(false);
    // The server listens now: refused loads may be tried again as long as at its start.
    loadRetries_ = 0;
    host_.reloadPreview();
}

void FrontendPreviewStore::previewLoadRefused(std::string_view uri) {
    const auto url = state().runningURL();
    // Acts only for loads under the running URL, while a dev process exists and no retry is
    // pending, so at most one retry waits at a time.
    if (!url || !uri.starts_with(url->absoluteString()) || !runner_->hasDevProcess() || loadRetry_.connected()) return;
    const auto delay = DevServerLoadRetry::delay(loadRetries_);
    // `DevServerLoadRetry::delay` returns none once the retries are used up.
    if (!delay) return;
    ++loadRetries_;
    // A start or a stop cancels it; a server that ended by itself is no longer running.
    loadRetry_ = Glib::signal_timeout().connect(
        [this, url = *url] {
            // Checks again at fire time, since the server may have ended meanwhile. Returning
            // false makes the timer fire only once.
            if (state().runningURL() == url && runner_->hasDevProcess()) host_.reloadPreview();
            return false;
        },
        static_cast<unsigned>(delay->count()));
}

} // namespace tarnwick
