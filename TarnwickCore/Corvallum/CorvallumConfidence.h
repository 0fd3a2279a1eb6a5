#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace tarnwick {

// How directly a candidate's source range stands for the rendered surface, strongest first.
enum class CorvallumConfidence {
    editableSource,
    editableAttribute,
    container,
    renderedOnly,
    generatedOrExternal,
};

inline constexpr std::array<CorvallumConfidence, 5> allCorvallumConfidences = {
    CorvallumConfidence::editableSource, CorvallumConfidence::editableAttribute, CorvallumConfidence::container,
    CorvallumConfidence::renderedOnly, CorvallumConfidence::generatedOrExternal,
};

// 5 for the strongest case down to 1.
constexpr int rank(CorvallumConfidence confidence) { return 5 - static_cast<int>(confidence); }
// Only the first three levels point at text the user can edit.
constexpr bool supportsJumpToSource(CorvallumConfidence confidence) {
    return static_cast<int>(confidence) < 3;
}
// The case name.
std::u16string_view rawValue(CorvallumConfidence confidence);
// The case whose name equals `raw` exactly.
std::optional<CorvallumConfidence> corvallumConfidence(std::u16string_view raw);

} // namespace tarnwick
