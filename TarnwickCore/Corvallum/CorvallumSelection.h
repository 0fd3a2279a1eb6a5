#pragma once
#include "TarnwickCore/Site/HashCombine.h"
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

template <>
struct std::hash<tarnwick::CorvallumSelection> {
    size_t operator()(const tarnwick::CorvallumSelection& s) const noexcept {
        size_t seed = std::hash<std::u16string>()(s.pageID);
        tarnwick::hashCombineValue(seed, s.pageRelativePath);
        tarnwick::hashCombineValue(seed, s.fence);
        return seed;
    }
};
