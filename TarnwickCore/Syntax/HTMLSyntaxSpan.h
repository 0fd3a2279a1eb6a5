#pragma once
#include "TarnwickCore/Syntax/HTMLSyntaxKind.h"
#include "TarnwickCore/Text/TextRange.h"

namespace tarnwick {

// One highlighted range of a text, in UTF-16 code units.
struct HTMLSyntaxSpan {
    HTMLSyntaxKind kind = HTMLSyntaxKind::declaration;
    TextRange range;

    friend bool operator==(const HTMLSyntaxSpan&, const HTMLSyntaxSpan&) = default;
};

} // namespace tarnwick
