#pragma once
#include "TarnwickCore/Syntax/HTMLFoldRegion.h"
#include "TarnwickCore/Text/SharedText.h"
#include "TarnwickCore/Text/TextRange.h"

#include <array>

namespace tarnwick {

// What the editor hides of a folded region: the content between its tags, but not the blanks
// that begin the closing tag's line. GTK does not join the lines on either side of hidden text,
// so the closing tag keeps a line of its own; with those blanks hidden too it stood at the
// margin, out of line with its opening tag. Two stretches, then: up to the start of the closing
// tag's line (`closingLineStart`), and from the end of that line's blanks to the closing tag
// (empty when the tag begins its line).
std::array<TextRange, 2> foldedTextRanges(const HTMLFoldRegion& region, const SharedText& text, size_t closingLineStart);

} // namespace tarnwick
