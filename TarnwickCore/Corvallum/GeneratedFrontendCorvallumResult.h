#pragma once
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Corvallum/CorvallumResult.h"
#include "TarnwickCore/Corvallum/CorvallumSelection.h"

#include <vector>

namespace tarnwick {

// The result of a fence over the page a dev server renders, whose elements have no source here:
// one generated candidate per record, labelled by its rendered text, else its text, else its
// tag, with its share of the record's box inside the fence.
CorvallumResult generatedFrontendCorvallumResult(const std::vector<CorvallumDOMRecord>& records,
                                                 const CorvallumSelection& selection);

} // namespace tarnwick
