/*
 * Derives the snapshot's summary counts from its lists, looking only at the flags and values the
 * decoded items carry.
 */
#include "TarnwickCore/Inspection/PageInspectionModels.h"

#include <algorithm>

namespace tarnwick {

std::int64_t PageInspectionSnapshot::localLinkCount() const {
    return std::ranges::count_if(links, [](const auto& link) { return link.isLocal; });
}

std::int64_t PageInspectionSnapshot::missingAltImageCount() const {
    return std::ranges::count_if(images, [](const auto& image) { return image.isMissingAlt; });
}

std::int64_t PageInspectionSnapshot::cssRuleCount() const {
    std::int64_t total = 0;
    // As the inspection script reports them, unreadable sheets carry a ruleCount of 0 and add
    // nothing to the total.
    for (const auto& sheet : stylesheets) total += sheet.ruleCount;
    return total;
}

std::int64_t PageInspectionSnapshot::inaccessibleStylesheetCount() const {
    return std::ranges::count_if(stylesheets, [](const auto& sheet) { return sheet.inaccessibleReason.has_value(); });
}

} // namespace tarnwick
