#pragma once
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Corvallum/CorvallumResult.h"
#include "TarnwickCore/Corvallum/CorvallumSelection.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The plain mapper, entry by entry for every record: what CorvallumSourceMapper must answer.
struct ReferenceSourceMapper {
    static CorvallumResult map(const std::vector<CorvallumDOMRecord>& records, std::u16string_view htmlSource,
                               const std::u16string& pageRelativePath, const CorvallumSelection& selection);
};

} // namespace tarnwick
