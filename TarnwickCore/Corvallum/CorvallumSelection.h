#pragma once
#include "TarnwickCore/Corvallum/CorvallumRect.h"

#include <string>

namespace tarnwick {

// The page a fence was drawn on and the fence itself. Callers put the page's relative path
// into both `pageID` and `pageRelativePath`.
struct CorvallumSelection {
    std::u16string pageID;
    std::u16string pageRelativePath;
    CorvallumRect fence;

    friend bool operator==(const CorvallumSelection&, const CorvallumSelection&) = default;
};

} // namespace tarnwick
