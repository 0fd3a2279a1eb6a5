#pragma once
#include "TarnwickCore/Text/EnumNames.h"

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

inline constexpr auto corvallumConfidenceNames = enumNames<CorvallumConfidence, char16_t>({
    {CorvallumConfidence::editableSource, u"editableSource"},
    {CorvallumConfidence::editableAttribute, u"editableAttribute"},
    {CorvallumConfidence::container, u"container"},
    {CorvallumConfidence::renderedOnly, u"renderedOnly"},
    {CorvallumConfidence::generatedOrExternal, u"generatedOrExternal"},
});
inline constexpr auto allCorvallumConfidences = corvallumConfidenceNames.cases();

// 5 for the strongest case down to 1.
constexpr int rank(CorvallumConfidence confidence) { return 5 - static_cast<int>(confidence); }
// Only the first three levels point at text the user can edit.
constexpr bool supportsJumpToSource(CorvallumConfidence confidence) {
    return static_cast<int>(confidence) < 3;
}
// The case name.
constexpr std::u16string_view rawValue(CorvallumConfidence confidence) { return corvallumConfidenceNames.name(confidence); }
// The case whose name equals `raw` exactly.
constexpr std::optional<CorvallumConfidence> corvallumConfidence(std::u16string_view raw) {
    return corvallumConfidenceNames.value(raw);
}

} // namespace tarnwick
