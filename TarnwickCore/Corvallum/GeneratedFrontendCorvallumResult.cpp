/*
 * Turns each DOM record from a page that a dev server renders into one candidate of unknown kind
 * with generated-or-external confidence, keeping record order, and wraps them with the selection
 * in a result.
 */
#include "TarnwickCore/Corvallum/GeneratedFrontendCorvallumResult.h"

#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UUID.h"

#include <optional>
#include <string>

namespace tarnwick {

namespace {
// A missing text and one that trims to nothing are treated alike, so a snippet of only white space
// falls through to the next label source.
std::optional<std::u16string> nilIfBlank(const std::optional<std::u16string>& text) {
    if (!text) return std::nullopt;
    auto value = std::u16string(TextUtilities::trimmingWhitespaceAndNewlines(*text));
    if (value.empty()) return std::nullopt;
    return value;
}
} // namespace

CorvallumResult generatedFrontendCorvallumResult(const std::vector<CorvallumDOMRecord>& records,
                                                 const CorvallumSelection& selection) {
    std::vector<CorvallumCandidate> candidates;
    candidates.reserve(records.size());
    for (const auto& record : records) {
        auto label = nilIfBlank(record.renderedTextSnippet);
        if (!label) label = nilIfBlank(record.textSnippet);
        if (!label) label = u"<" + record.tagName + u">";
        auto area = record.rect.area();
        // Gives the share of the record's box that lies inside the fence: a box of area 100 with
        // 25 inside gives 0.25, and a box of zero area gets 0 instead of a division by zero.
        double overlap = area > 0 ? record.rect.overlapArea(selection.fence) / area : 0;
        candidates.emplace_back(UUID::random(), CorvallumCandidateKind::unknown, std::move(*label),
                                CorvallumConfidence::generatedOrExternal, record, std::nullopt, overlap,
                                u"Rendered by the Vite React dev server; React source-map editing is not available "
                                u"in this slice.");
    }
    return CorvallumResult(selection, std::move(candidates));
}

} // namespace tarnwick
