#pragma once
#include "TarnwickCore/Text/UUID.h"

#include <cstddef>
#include <string>
#include <variant>

namespace tarnwick {

// Put the caret at the start of a 1-based line.
struct JumpToLine {
    std::ptrdiff_t line = 1;
    friend bool operator==(const JumpToLine&, const JumpToLine&) = default;
};

// Select a range of UTF-16 code units.
struct SelectUTF16Range {
    std::ptrdiff_t location = 0;
    std::ptrdiff_t length = 0;
    friend bool operator==(const SelectUTF16Range&, const SelectUTF16Range&) = default;
};

using SourceEditorCommand = std::variant<JumpToLine, SelectUTF16Range>;

// A one-shot command for the editor of one document; the editor performs each id once.
struct SourceEditorCommandRequest {
    UUID id;                  // fresh for every request
    std::string documentID;   // relative path of the document it is meant for
    SourceEditorCommand command;

    // A request with a fresh id.
    static SourceEditorCommandRequest make(std::string documentID, SourceEditorCommand command);

    friend bool operator==(const SourceEditorCommandRequest&, const SourceEditorCommandRequest&) = default;
};

} // namespace tarnwick
