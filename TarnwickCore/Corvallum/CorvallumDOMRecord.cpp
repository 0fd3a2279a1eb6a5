#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"

#include "TarnwickCore/Text/TextUtilities.h"

namespace tarnwick {

namespace {
// Tag names and signatures are nearly always ASCII, and a fence may carry tens of thousands of
// them: those are lowered where they stand, the rest through the full Unicode mapping.
void lowercase(std::u16string& text) {
    bool ascii = true, upper = false;
    for (char16_t c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
        upper |= c >= u'A' && c <= u'Z';
    }
    if (!ascii) {
        text = TextUtilities::lowercased(text);
        return;
    }
    if (!upper) return;
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
}
void lowercaseAll(std::vector<std::u16string>& list) {
    for (auto& entry : list) lowercase(entry);
}
} // namespace

CorvallumDOMRecord::CorvallumDOMRecord(CorvallumDOMRecordFields fields) : CorvallumDOMRecordFields(std::move(fields)) {
    lowercase(tagName);
    lowercaseAll(ancestorTags);
    lowercaseAll(ancestorSignatures);
    lowercaseAll(displayContentsAncestors);
    if (shadowHostTagName) lowercase(*shadowHostTagName);
}

bool CorvallumDOMRecord::isVisuallySuppressed() const {
    if (!isVisible) return true;
    if (effectiveOpacity && *effectiveOpacity <= 0.01) return true;
    if (textColorAlpha && *textColorAlpha <= 0.05) return true;
    if (fontSize && *fontSize <= 0.5) return true;
    return false;
}

} // namespace tarnwick
