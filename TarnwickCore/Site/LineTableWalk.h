#pragma once
#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick {

// The walk over the longest-common-subsequence table of two line lists (lines given as numbers,
// equal lines equal numbers): from the start, equal lines are kept; otherwise an old line is
// deleted unless that loses a common line while inserting the new line does not (ties delete
// first); what is left of the old lines is deleted, then what is left of the new lines inserted.
//
// The table itself (one integer per pair of lines) is never built. Two methods give its answers:
// edit distances to the end (fast when the texts are close) and rows of the table packed 64 lines
// to a word (time m × n / 64 whatever the texts, memory about (m + n) × sqrt(m) / 64 words).
struct LineTableWalk {
    enum class Step : uint8_t { equal, remove, insert };

    struct Operation {
        Step step;
        uint32_t line;  // index into the old lines for equal and remove, the new lines for insert
        friend bool operator==(const Operation&, const Operation&) = default;
    };

    enum class Method : uint8_t {
        automatic,  // distances while they stay cheap, then packed rows
        distances,
        packedRows,
    };

    // The operations, or nothing when `stop` was requested before they were complete.
    static std::optional<std::vector<Operation>> operations(const std::vector<uint32_t>& oldLines,
                                                            const std::vector<uint32_t>& newLines,
                                                            std::stop_token stop = {},
                                                            Method method = Method::automatic);
};

} // namespace tarnwick
