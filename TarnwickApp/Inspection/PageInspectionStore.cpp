/*
 * Runs the request, apply and fail steps: a request sets a fresh token, and apply or fail act only
 * while their token still matches it, so a late answer to an older request is ignored.
 */
#include "TarnwickApp/Inspection/PageInspectionStore.h"

namespace tarnwick {

void PageInspectionStore::request() {
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    setRequestToken(UUID::random());
}

void PageInspectionStore::apply(PageInspectionSnapshot snapshot, const UUID& requestToken) {
    if (this->requestToken() != requestToken) return;
    setSnapshot(std::move(snapshot));
    setIsLoading(false);
    setErrorMessage(std::nullopt);
}

void PageInspectionStore::fail(std::u16string message, const UUID& requestToken) {
    if (this->requestToken() != requestToken) return;
    // A failure keeps the last snapshot and only ends loading with its message.
    setIsLoading(false);
    setErrorMessage(std::move(message));
}

} // namespace tarnwick
