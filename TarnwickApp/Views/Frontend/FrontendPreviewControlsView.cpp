#include "TarnwickApp/Views/Frontend/FrontendPreviewControlsView.h"

#include "TarnwickApp/Kit/Tooltip.h"
#include "TarnwickApp/Views/Preview/PreviewPane.h"
#include "TarnwickApp/Kit/Stylesheet.h"
#include "TarnwickApp/Kit/SymbolIcons.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Frontend/TerminalOutputFilter.h"
#include "TarnwickCore/Text/UTF8.h"

#include <glibmm/main.h>

#include <algorithm>

namespace tarnwick {

namespace {
void labelButton(Gtk::Button& button, const std::string& title, const std::string& symbol, const char* tooltip) {
    auto* content = makeSymbolLabel(title, symbol);
    // In a narrow preview column the header hides the title, never cuts it; the symbol and the
    // tooltip stay.
    if (auto* label = dynamic_cast<Gtk::Label*>(content->get_last_child()))
        label->add_css_class(PreviewPaneHeader::commandTitleClass);
    button.set_child(*content);
    setTooltip(button, tooltip);
    button.set_valign(Gtk::Align::CENTER);
}
// The status colours, from the theme's own success, error and warning colours so they suit
// light and dark alike.
void ensureStatusStyle() {
    Stylesheet::ensure("frontend-status", []() -> std::string {
        return ".tarnwick-frontend-status.running { color: @success_color; }\n"
               ".tarnwick-frontend-status.failed { color: @error_color; }\n"
               ".tarnwick-frontend-status.needs-install { color: @warning_color; }\n"
               ".tarnwick-frontend-unguarded { color: @warning_color; }\n";
    });
}

// The log as text to read: Vite and npm colour their output (they take CI=1 as leave to), and
// the escape sequences that do it would show as stray characters. The store keeps the output
// as it came; only its display drops them.
std::u16string withoutTerminalEscapes(std::u16string_view text) { return TerminalOutputFilter::plainText(text); }

// The port an address names ("5173" of "http://127.0.0.1:5173/"), or nothing.
std::string portOf(const std::string& url) {
    const auto hostStart = url.find("://");
    if (hostStart == std::string::npos) return {};
    const auto hostEnd = url.find('/', hostStart + 3);
    const auto host = url.substr(hostStart + 3, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart - 3);
    const auto colon = host.rfind(':');
    if (colon == std::string::npos || host.find(']', colon) != std::string::npos) return {};
    const auto port = host.substr(colon + 1);
    if (port.empty() || !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) return {};
    return port;
}

} // namespace

FrontendPreviewControlsView::FrontendPreviewControlsView(WorkspaceStore& store)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), store_(store) {
    add_css_class("tarnwick-frontend-controls");
    set_valign(Gtk::Align::CENTER);

    ensureStatusStyle();
    status_.add_css_class("caption");
    status_.add_css_class("tarnwick-frontend-status");
    status_.set_xalign(1.0);
    append(status_);
    unguarded_.set_from_icon_name(SymbolIcons::iconName("exclamationmark.triangle"));
    unguarded_.add_css_class("tarnwick-frontend-unguarded");
    unguarded_.set_valign(Gtk::Align::CENTER);
    unguarded_.set_visible(false);
    append(unguarded_);

    labelButton(start_, "Start Preview", "play.fill", "Start the Vite dev server");
    labelButton(restart_, "Restart Preview", "arrow.clockwise", "Restart the Vite dev server");
    labelButton(stop_, "Stop Preview", "stop.fill", "Stop the Vite dev server");
    labelButton(install_, "Install Dependencies", "arrow.down.circle", "Run npm install in the opened project");
    start_.signal_clicked().connect([this] { store_.frontendPreviewStore().start(); });
    restart_.signal_clicked().connect([this] {
        store_.frontendPreviewStore().stop();
        store_.frontendPreviewStore().start();
    });
    stop_.signal_clicked().connect([this] { store_.frontendPreviewStore().stop(); });
    install_.signal_clicked().connect([this] { store_.frontendPreviewStore().requestInstall(); });
    spinner_.set_valign(Gtk::Align::CENTER);
    for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&spinner_, &restart_, &stop_, &install_, &start_})
        append(*widget);

    // The output of npm and of the server, kept by the store to its last 4000 characters.
    logButton_.set_icon_name(SymbolIcons::iconName("terminal"));
    setTooltip(logButton_, "Show the preview log");
    logButton_.set_valign(Gtk::Align::CENTER);
    logView_.set_editable(false);
    logView_.set_cursor_visible(false);
    logView_.set_monospace(true);
    logView_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    logView_.set_left_margin(6);
    logView_.set_right_margin(6);
    logScroller_.set_child(logView_);
    logScroller_.set_size_request(560, 280);
    logPopover_.set_child(logScroller_);
    logPopover_.signal_show().connect([this] { refreshLog(); });
    logButton_.set_popover(logPopover_);
    append(logButton_);

    store_.signal_frontendProject_changed().connect(sigc::mem_fun(*this, &FrontendPreviewControlsView::refresh));
    store_.frontendPreviewStore().signal_state_changed().connect(
        sigc::mem_fun(*this, &FrontendPreviewControlsView::refresh));
    store_.frontendPreviewStore().signal_unguardedWarning_changed().connect(
        sigc::mem_fun(*this, &FrontendPreviewControlsView::refresh));
    store_.frontendPreviewStore().signal_isServerStarting_changed().connect(
        sigc::mem_fun(*this, &FrontendPreviewControlsView::refresh));
    store_.frontendPreviewStore().signal_logText_changed().connect(
        sigc::mem_fun(*this, &FrontendPreviewControlsView::scheduleLogRefresh));
    refresh();
}

FrontendPreviewControlsView::~FrontendPreviewControlsView() { pendingLogRefresh_.disconnect(); }

void FrontendPreviewControlsView::refresh() {
    const bool hasProject = store_.frontendProject().has_value();
    set_visible(hasProject);
    if (!hasProject) {
        if (logPopover_.get_visible()) logPopover_.popdown();
        return;
    }
    const auto& state = store_.frontendPreviewStore().state();
    // Until the server says it is ready the preview stays blank: say that it is starting, with
    // the spinner, rather than that it runs.
    const bool starting = state.runningURL() && store_.frontendPreviewStore().isServerStarting();
    using Kind = FrontendPreviewState::Kind;
    // A failure's sentence says what to do, and cut to the header's width it said nothing: the
    // header says that the preview failed, and the line under it (FrontendFailureLine) why.
    const std::string text = starting                   ? "Starting at " + state.runningURL()->absoluteString()
                             : state.kind == Kind::failed ? std::string("Preview failed")
                                                        : u8(state.displayText());
    // Where the text does not fit whole, the state (and the port) still do.
    std::string compact;
    if (const auto& url = state.runningURL()) {
        if (auto port = portOf(url->absoluteString()); !port.empty())
            compact = (starting ? "Starting on port " : "Running on port ") + port;
    } else if (state.kind == FrontendPreviewState::Kind::needsInstall) {
        compact = "Not installed";
    }
    status_.setTexts(text, compact);
    setTooltip(status_, state.kind == Kind::failed ? u8(state.displayText()) : text);
    for (const char* colour : {"running", "failed", "needs-install", "dim-label"}) status_.remove_css_class(colour);
    switch (state.kind) {
    case Kind::running: status_.add_css_class(starting ? "dim-label" : "running"); break;
    case Kind::failed: status_.add_css_class("failed"); break;
    case Kind::needsInstall: status_.add_css_class("needs-install"); break;
    default: status_.add_css_class("dim-label"); break;
    }
    // A server still starting has nothing to restart yet (Stop ends it), and the spinner takes
    // the room Restart leaves in a narrow column.
    restart_.set_visible(state.kind == Kind::running && !starting);
    stop_.set_visible(state.kind == Kind::running);
    install_.set_visible(state.kind == Kind::needsInstall);
    spinner_.set_visible(state.kind == Kind::installing || starting);
    spinner_.set_spinning(state.kind == Kind::installing || starting);
    start_.set_visible(state.kind == Kind::failed || state.kind == Kind::ready || state.kind == Kind::stopped);
    const auto& warning = store_.frontendPreviewStore().unguardedWarning();
    if (!warning) unguarded_.set_visible(false);
    setTooltip(unguarded_, warning ? u8(*warning) : std::string());
    unguarded_.set_visible(warning.has_value());
}

void FrontendPreviewControlsView::scheduleLogRefresh() {
    // A chatty server appends many times a frame: the open log is redrawn once per turn.
    if (!logPopover_.get_visible() || pendingLogRefresh_.connected()) return;
    pendingLogRefresh_ = Glib::signal_idle().connect(
        [this] {
            refreshLog();
            return false;
        },
        Glib::PRIORITY_DEFAULT_IDLE);
}

void FrontendPreviewControlsView::refreshLog() {
    pendingLogRefresh_.disconnect();
    auto buffer = logView_.get_buffer();
    buffer->set_text(u8(withoutTerminalEscapes(store_.frontendPreviewStore().logText())));
    auto end = buffer->get_insert();
    buffer->place_cursor(buffer->end());
    logView_.scroll_to(end);
}

} // namespace tarnwick
