/*
 * Declares the kinds a candidate can have and one table that pairs each case with its name,
 * spelled as the case itself. The list of all kinds and both conversions are read from that table,
 * so a new case needs a case above, a table entry and a matching branch in the spelling switch.
 */
#pragma once
#include "TarnwickCore/Text/EnumNames.h"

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

// Order follows the enum's declaration, and each name is unique, so reading a name back gives one
// kind.
inline constexpr auto corvallumCandidateKindNames = enumNames<CorvallumCandidateKind, char16_t>({
    {CorvallumCandidateKind::text, u"text"},
    {CorvallumCandidateKind::link, u"link"},
    {CorvallumCandidateKind::image, u"image"},
    {CorvallumCandidateKind::button, u"button"},
    {CorvallumCandidateKind::formLabel, u"formLabel"},
    {CorvallumCandidateKind::heading, u"heading"},
    {CorvallumCandidateKind::section, u"section"},
    {CorvallumCandidateKind::listItem, u"listItem"},
    {CorvallumCandidateKind::navItem, u"navItem"},
    {CorvallumCandidateKind::container, u"container"},
    {CorvallumCandidateKind::styleAttribute, u"styleAttribute"},
    {CorvallumCandidateKind::classAttribute, u"classAttribute"},
    {CorvallumCandidateKind::unknown, u"unknown"},
});
// Every kind in table order; the name lookup walks it and stops at the first match.
inline constexpr auto allCorvallumCandidateKinds = corvallumCandidateKindNames.cases();

// The case name.
constexpr std::u16string_view rawValue(CorvallumCandidateKind kind) { return corvallumCandidateKindNames.name(kind); }
// The case whose name equals `raw` exactly.
constexpr std::optional<CorvallumCandidateKind> corvallumCandidateKind(std::u16string_view raw) {
    return corvallumCandidateKindNames.value(raw);
}

} // namespace tarnwick
