#pragma once
#include "TarnwickCore/Syntax/SourceEditorCommandRequest.h"
#include "TarnwickCore/Syntax/SourceEditorStatus.h"
#include "TarnwickCore/Text/SharedText.h"

#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

// Two-way connections between the editor and whoever owns the value (the pane, the container,
// the store). The text is a shared text: handing it over after a keystroke copies no page, and
// comparing it with the editor's own mostly compares chunk addresses.
struct SourceEditorTextBinding {
    std::function<const SharedText&()> get;
    std::function<void(const SharedText&)> set;
};

template <typename T>
struct SourceEditorValueBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

using SourceEditorStatusBinding = SourceEditorValueBinding<SourceEditorStatus>;
using SourceEditorCommandBinding = SourceEditorValueBinding<std::optional<SourceEditorCommandRequest>>;

} // namespace tarnwick
