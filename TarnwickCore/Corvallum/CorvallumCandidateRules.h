#pragma once
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Corvallum/CorvallumResult.h"
#include "TarnwickCore/Corvallum/CorvallumSelection.h"
#include "TarnwickCore/Corvallum/CorvallumSourceLookup.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The rules that turn one element record into candidates, apart from how written elements are
// found. The source mapper finds them through indexes built once per page; a lookup that reads
// entry by entry must give the same answers.

// Every record's candidates, in record order, with elements found through `lookup` (made for
// `htmlSource`). The candidates share the records.
CorvallumResult mapCorvallumCandidates(CorvallumSourceLookup& lookup,
                                       std::shared_ptr<const std::vector<CorvallumDOMRecord>> records,
                                       std::u16string_view htmlSource, const std::u16string& pageRelativePath,
                                       const CorvallumSelection& selection);
// The same over a copy of the records.
CorvallumResult mapCorvallumCandidates(CorvallumSourceLookup& lookup, const std::vector<CorvallumDOMRecord>& records,
                                       std::u16string_view htmlSource, const std::u16string& pageRelativePath,
                                       const CorvallumSelection& selection);

} // namespace tarnwick
