#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace tarnwick {

// What a candidate is; the candidate rail shows an icon per kind.
enum class CorvallumCandidateKind {
    text,
    link,
    image,
    button,
    formLabel,
    heading,
    section,
    listItem,
    navItem,
    container,
    styleAttribute,
    classAttribute,
    unknown,
};

inline constexpr std::array<CorvallumCandidateKind, 13> allCorvallumCandidateKinds = {
    CorvallumCandidateKind::text,           CorvallumCandidateKind::link,      CorvallumCandidateKind::image,
    CorvallumCandidateKind::button,         CorvallumCandidateKind::formLabel, CorvallumCandidateKind::heading,
    CorvallumCandidateKind::section,        CorvallumCandidateKind::listItem,  CorvallumCandidateKind::navItem,
    CorvallumCandidateKind::container,      CorvallumCandidateKind::styleAttribute,
    CorvallumCandidateKind::classAttribute, CorvallumCandidateKind::unknown,
};

// The case name.
std::u16string_view rawValue(CorvallumCandidateKind kind);
// The case whose name equals `raw` exactly.
std::optional<CorvallumCandidateKind> corvallumCandidateKind(std::u16string_view raw);

} // namespace tarnwick
