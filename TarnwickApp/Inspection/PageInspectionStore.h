#pragma once
#include "TarnwickApp/Support/StoreProperty.h"
#include "TarnwickCore/Inspection/PageInspectionModels.h"
#include "TarnwickCore/Text/UUID.h"

#include <optional>
#include <string>

namespace tarnwick {

// The window's page-inspection state: the last snapshot, whether a request is outstanding, the
// last failure text, and the one-shot token the preview watches to collect a snapshot; and the
// three operations of a snapshot's road: request, apply and fail. Main thread only; every
// setter notifies only on a real change.
class PageInspectionStore {
public:
    PageInspectionStore() = default;
    PageInspectionStore(const PageInspectionStore&) = delete;
    PageInspectionStore& operator=(const PageInspectionStore&) = delete;

    const std::optional<PageInspectionSnapshot>& snapshot() const { return snapshot_.get(); }
    bool isLoading() const { return isLoading_.get(); }
    const std::optional<std::u16string>& errorMessage() const { return errorMessage_.get(); }
    const std::optional<UUID>& requestToken() const { return requestToken_.get(); }

    void setSnapshot(std::optional<PageInspectionSnapshot> value) { snapshot_.set(std::move(value)); }
    void setIsLoading(bool value) { isLoading_.set(value); }
    void setErrorMessage(std::optional<std::u16string> value) { errorMessage_.set(std::move(value)); }
    void setRequestToken(std::optional<UUID> value) { requestToken_.set(std::move(value)); }

    sigc::signal<void()>& signal_snapshot_changed() { return snapshot_.signal_changed(); }
    sigc::signal<void()>& signal_isLoading_changed() { return isLoading_.signal_changed(); }
    sigc::signal<void()>& signal_errorMessage_changed() { return errorMessage_.signal_changed(); }
    sigc::signal<void()>& signal_requestToken_changed() { return requestToken_.signal_changed(); }

    // Asks the preview for a snapshot: loading, no error, a new token. The snapshot held stays
    // until the new one arrives.
    void request();
    // Each answers the request of `requestToken` and is applied only while that request is
    // still the current one: a snapshot of a page the window has since left, or of text it has
    // since changed, is dropped.
    void apply(PageInspectionSnapshot snapshot, const UUID& requestToken);
    void fail(std::u16string message, const UUID& requestToken);

    // Back to idle: the page or its text changed under the snapshot.
    void clear() {
        setSnapshot(std::nullopt);
        setIsLoading(false);
        setErrorMessage(std::nullopt);
        setRequestToken(std::nullopt);
    }

private:
    StoreProperty<std::optional<PageInspectionSnapshot>> snapshot_;
    StoreProperty<bool> isLoading_{false};
    StoreProperty<std::optional<std::u16string>> errorMessage_;
    StoreProperty<std::optional<UUID>> requestToken_;
};

} // namespace tarnwick
