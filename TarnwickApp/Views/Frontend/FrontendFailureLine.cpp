#include "TarnwickApp/Views/Frontend/FrontendFailureLine.h"

#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"

namespace tarnwick {

FrontendFailureLine::FrontendFailureLine(WorkspaceStore& store) : store_(store) {
    // Under the preview header, in line with its controls; hidden, it takes no room at all.
    set_margin_start(14);
    set_margin_end(14);
    set_margin_bottom(8);
    icon().set_valign(Gtk::Align::START);
    label().set_wrap(true);
    label().set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label().set_xalign(0);
    label().set_hexpand(true);
    label().set_selectable(true);
    // Wraps within the preview's width instead of widening it.
    label().set_max_width_chars(1);
    connections_.push_back(store_.signal_frontendProject_changed().connect([this] { refresh(); }));
    connections_.push_back(store_.frontendPreviewStore().signal_state_changed().connect([this] { refresh(); }));
    refresh();
}

FrontendFailureLine::~FrontendFailureLine() {
    for (auto& connection : connections_) connection.disconnect();
}

void FrontendFailureLine::refresh() {
    const auto& state = store_.frontendPreviewStore().state();
    const bool failed = store_.frontendProject().has_value() && state.kind == FrontendPreviewState::Kind::failed;
    setMessage(failed ? std::optional(u8(state.displayText())) : std::nullopt);
}

} // namespace tarnwick
