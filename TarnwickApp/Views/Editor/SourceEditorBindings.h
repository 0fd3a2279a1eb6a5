#pragma once
#include "TarnwickCore/Syntax/SourceEditorCommandRequest.h"
#include "TarnwickCore/Syntax/SourceEditorStatus.h"

#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

// Two-way connections between the editor and whoever owns the value (the pane, the container,
// the store). The text is read by reference: copying a large page per keystroke is not free.
struct SourceEditorTextBinding {
    std::function<const std::u16string&()> get;
    std::function<void(const std::u16string&)> set;
};

template <typename T>
struct SourceEditorValueBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

using SourceEditorStatusBinding = SourceEditorValueBinding<SourceEditorStatus>;
using SourceEditorCommandBinding = SourceEditorValueBinding<std::optional<SourceEditorCommandRequest>>;

} // namespace tarnwick
