#pragma once
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Corvallum/CorvallumResult.h"
#include "TarnwickCore/Corvallum/CorvallumSelection.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Maps the element records of one fence onto the page's HTML text: for each record, which
// written element or attribute most likely produced the rendered surface, how sure that is,
// which UTF-16 range to select, and why. Falls back to the smallest enclosing element, or to a
// rendered-only candidate without a range, rather than guessing. Pure; keeps nothing between calls.
struct CorvallumSourceMapper {
    CorvallumResult map(const std::vector<CorvallumDOMRecord>& records, std::u16string_view htmlSource,
                        const std::u16string& pageRelativePath, const CorvallumSelection& selection) const;
    // The same without copying the records: the candidates share them.
    CorvallumResult map(std::vector<CorvallumDOMRecord>&& records, std::u16string_view htmlSource,
                        const std::u16string& pageRelativePath, const CorvallumSelection& selection) const;

    // Every run of Unicode white space (line breaks included) becomes one space; then the
    // ends are trimmed.
    static std::u16string normalize(std::u16string_view text);
};

} // namespace tarnwick
