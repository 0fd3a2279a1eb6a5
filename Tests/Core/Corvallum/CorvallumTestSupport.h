#pragma once
#include "TarnwickCore/Corvallum/CorvallumCandidate.h"
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Text/UTF8.h"

#include <ostream>
#include <string>

namespace tarnwick {

// A visible element record; tests fill in what they need with designated initialisers.
inline CorvallumDOMRecordFields visibleRecord(std::u16string tag, CorvallumRect rect = {0, 0, 10, 10}) {
    CorvallumDOMRecordFields f;
    f.tagName = std::move(tag);
    f.rect = rect;
    f.isVisible = true;
    return f;
}

inline CorvallumCandidate candidateFor(CorvallumDOMRecordFields fields, double overlap,
                                       CorvallumConfidence confidence = CorvallumConfidence::container,
                                       std::u16string label = u"") {
    return CorvallumCandidate(UUID::random(), CorvallumCandidateKind::unknown, std::move(label), confidence,
                              CorvallumDOMRecord(std::move(fields)), std::nullopt, overlap, u"");
}

// Readable failure messages for UTF-16 text.
inline void PrintTo(const std::u16string& text, std::ostream* os) { *os << '"' << u8(text) << '"'; }

} // namespace tarnwick
