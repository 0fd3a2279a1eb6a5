/*
 * Builds a record by moving in its fields and lower-casing the tag name, each ancestor tag and
 * signature, each display-contents signature and the shadow host's tag, and judges visual
 * suppression from the fields.
 */
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"

#include "TarnwickCore/Text/TextUtilities.h"

namespace tarnwick {

namespace {
void lowercaseAll(std::vector<std::u16string>& list) {
    for (auto& entry : list) TextUtilities::lowercase(entry);
}
} // namespace

CorvallumDOMRecord::CorvallumDOMRecord(CorvallumDOMRecordFields fields) : CorvallumDOMRecordFields(std::move(fields)) {
    TextUtilities::lowercase(tagName);
    lowercaseAll(ancestorTags);
    lowercaseAll(ancestorSignatures);
    lowercaseAll(displayContentsAncestors);
    if (shadowHostTagName) TextUtilities::lowercase(*shadowHostTagName);
}

bool CorvallumDOMRecord::isVisuallySuppressed() const {
    if (!isVisible) return true;
    // These are the same limits the collector uses to rank hit tests: an opacity of 0.01
    // suppresses, 0.02 does not.
    if (effectiveOpacity && *effectiveOpacity <= 0.01) return true;
    if (textColorAlpha && *textColorAlpha <= 0.05) return true;
    if (fontSize && *fontSize <= 0.5) return true;
    return false;
}

} // namespace tarnwick
