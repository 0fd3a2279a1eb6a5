#pragma once
#include "TarnwickCore/Text/TextRange.h"

#include <string>

namespace tarnwick {

// An element whose tags lie on different lines, so that its content can be hidden.
struct HTMLFoldRegion {
    // Lower-case tag name, "-", fullRange start, "-", fullRange end ("div-12-80"): unique in one
    // result and stable while the element does not move, so folds survive re-analysis.
    std::string id;
    std::string tagName;    // lower case
    TextRange fullRange;    // "<" of the opening tag to just after the closing tag's ">"
    TextRange hiddenRange;  // between the tags; never empty
    int startLine = 0;      // 1-based line of the opening "<"
    int endLine = 0;        // 1-based line of the closing tag's last unit; > startLine

    friend bool operator==(const HTMLFoldRegion&, const HTMLFoldRegion&) = default;
};

} // namespace tarnwick
