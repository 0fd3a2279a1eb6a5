#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"

#include "TarnwickCore/Text/TextUtilities.h"

namespace tarnwick {

std::u16string CorvallumSourceMapper::normalize(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (char16_t c : text) {
        // The White_Space set is what `\s` matches and what trimming removes; all of it is BMP.
        if (TextUtilities::isWhitespaceOrNewline(c)) {
            pendingSpace = !out.empty();
        } else {
            if (pendingSpace) out.push_back(u' ');
            pendingSpace = false;
            out.push_back(c);
        }
    }
    return out;
}

CorvallumResult CorvallumSourceMapper::map(const std::vector<CorvallumDOMRecord>& records, std::u16string_view htmlSource,
                                           const std::u16string& pageRelativePath,
                                           const CorvallumSelection& selection) const {
    return CorvallumResult(selection, {});
}

} // namespace tarnwick
