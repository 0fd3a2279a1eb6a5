#pragma once
#include <chrono>
#include <optional>

namespace tarnwick {

// How often, and after what wait, the preview tries again a load of a running dev server that
// was refused because the server does not listen yet. The waits grow to two seconds; after
// about a minute of refusals it stops until the server next says it is ready.
struct DevServerLoadRetry {
    static constexpr int attempts = 30;

    // The wait before retry `attempt` (from 0), or none once the retries are used up.
    static constexpr std::optional<std::chrono::milliseconds> delay(int attempt) {
        if (attempt < 0 || attempt >= attempts) return std::nullopt;
        const int shift = attempt < 3 ? attempt : 3;
        return std::chrono::milliseconds(250 << shift);
    }
};

} // namespace tarnwick
