#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"

#include "TarnwickCore/Text/TextUtilities.h"

namespace tarnwick {

namespace {
void lowercaseAll(std::vector<std::u16string>& list) {
    for (auto& entry : list) entry = TextUtilities::lowercased(entry);
}
} // namespace

CorvallumDOMRecord::CorvallumDOMRecord(CorvallumDOMRecordFields fields) : CorvallumDOMRecordFields(std::move(fields)) {
    tagName = TextUtilities::lowercased(tagName);
    lowercaseAll(ancestorTags);
    lowercaseAll(ancestorSignatures);
    lowercaseAll(displayContentsAncestors);
    if (shadowHostTagName) shadowHostTagName = TextUtilities::lowercased(*shadowHostTagName);
}

bool CorvallumDOMRecord::isVisuallySuppressed() const {
    if (!isVisible) return true;
    if (effectiveOpacity && *effectiveOpacity <= 0.01) return true;
    if (textColorAlpha && *textColorAlpha <= 0.05) return true;
    if (fontSize && *fontSize <= 0.5) return true;
    return false;
}

} // namespace tarnwick
