#pragma once
#include "TarnwickApp/Support/StoreProperty.h"
#include "TarnwickCore/Frontend/FrontendPreviewState.h"
#include "TarnwickCore/Frontend/FrontendProject.h"

#include <optional>
#include <string>

namespace tarnwick {

// The window's frontend preview: the dev server's state, its output log and whether the
// npm-install confirmation is showing. Main thread only; setters notify only on a change.
class FrontendPreviewStore {
public:
    FrontendPreviewStore() = default;
    FrontendPreviewStore(const FrontendPreviewStore&) = delete;
    FrontendPreviewStore& operator=(const FrontendPreviewStore&) = delete;

    const FrontendPreviewState& state() const { return state_.get(); }
    const std::u16string& logText() const { return logText_.get(); }
    bool isShowingInstallConfirmation() const { return isShowingInstallConfirmation_.get(); }

    void setState(FrontendPreviewState value) { state_.set(std::move(value)); }
    void setLogText(std::u16string value) { logText_.set(std::move(value)); }
    void setIsShowingInstallConfirmation(bool value) { isShowingInstallConfirmation_.set(value); }

    sigc::signal<void()>& signal_state_changed() { return state_.signal_changed(); }
    sigc::signal<void()>& signal_logText_changed() { return logText_.signal_changed(); }
    sigc::signal<void()>& signal_isShowingInstallConfirmation_changed() {
        return isShowingInstallConfirmation_.signal_changed();
    }

    // The project's initial state (or "No frontend project detected." without one), an empty
    // log, no confirmation.
    void configure(const std::optional<FrontendProject>& project);
    void configureUnsupported(std::u16string message);
    // Appends output as it came; the log keeps its last 4000 user-perceived characters.
    // Notifies on every append.
    void appendOutput(std::u16string_view text);

    static constexpr size_t logLimit = 4000;

private:
    StoreProperty<FrontendPreviewState> state_{FrontendPreviewState::unsupported(u"No frontend project detected.")};
    StoreProperty<std::u16string> logText_;
    StoreProperty<bool> isShowingInstallConfirmation_{false};
};

} // namespace tarnwick
