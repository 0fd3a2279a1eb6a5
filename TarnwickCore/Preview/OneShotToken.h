#pragma once
#include "TarnwickCore/Text/UUID.h"

#include <optional>

namespace tarnwick {

// The preview's memory of a one-shot request: it acts once per new token value. An absent
// token is ignored and forgets nothing, so a value once acted on never acts again.
class OneShotToken {
public:
    // True exactly when `token` is present and differs from the last one accepted; that token
    // is then remembered (and used up even when the caller cannot act on it).
    bool accept(const std::optional<UUID>& token) {
        if (!token) return false;
        if (last_ && *last_ == *token) return false;
        last_ = *token;
        return true;
    }
    const std::optional<UUID>& last() const { return last_; }

private:
    std::optional<UUID> last_;
};

} // namespace tarnwick
