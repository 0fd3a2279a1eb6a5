#include "TarnwickApp/Views/Git/StatusStripView.h"

#include "TarnwickApp/Kit/Stylesheet.h"
#include "TarnwickApp/Kit/SymbolIcons.h"
#include "TarnwickApp/Kit/Tooltip.h"
#include "TarnwickApp/Support/Color.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"

#include <fmt/format.h>
#include <glibmm/main.h>

#include <cmath>

namespace tarnwick {

void installGitStyleSheet() {
    Stylesheet::ensure("git", [] {
        const Color& sky = Color::tarnwickSky();
        auto channel = [](double value) { return static_cast<int>(std::lround(value * 255)); };
        return fmt::format(
            ".tarnwick-status-strip {{ padding: 9px 12px; border-top: 1px solid alpha(currentColor, 0.12); }}\n"
            ".tarnwick-status-strip > button {{ padding: 2px 4px; }}\n"
            ".tarnwick-git-sky {{ color: rgb({},{},{}); }}\n"
            // Middle tones, readable on the light and on the dark window background alike.
            ".tarnwick-git-green {{ color: #26a269; }}\n"
            ".tarnwick-git-red {{ color: #e5323b; }}\n"
            ".tarnwick-git-section-title {{ font-weight: 600; }}\n"
            ".tarnwick-git-status-word {{ font-weight: 600; }}\n",
            channel(sky.red), channel(sky.green), channel(sky.blue));
    });
}

StatusStripView::StatusLook StatusStripView::statusLook(GitStatusSnapshot::State state) {
    using State = GitStatusSnapshot::State;
    switch (state) {
    case State::dirty: return {"square.and.pencil", "tarnwick-git-sky"};
    case State::unavailable: return {"exclamationmark.triangle", "tarnwick-warning"};
    case State::noWorkspace: return {"folder", "dim-label"};
    case State::loading: return {"hourglass", "dim-label"};
    case State::notRepository: return {"exclamationmark.triangle", "tarnwick-warning"};
    case State::clean: return {"checkmark.circle", "tarnwick-git-green"};
    }
    return {"exclamationmark.triangle", "tarnwick-warning"};
}

std::string StatusStripView::detailText(const std::string& detail) {
    // The detail holds up to three lines; a label limits lines per paragraph only, so the
    // strip cuts to two lines itself.
    const auto first = detail.find('\n');
    if (first == std::string::npos) return detail;
    const auto second = detail.find('\n', first + 1);
    if (second == std::string::npos) return detail;
    return detail.substr(0, second) + "…";
}

StatusStripView::StatusStripView(WorkspaceStore& store)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 14), store_(store) {
    installGitStyleSheet();
    add_css_class("tarnwick-status-strip");

    statusLabel_.append(icon_);
    statusLabel_.append(title_);
    gitRow_.append(statusLabel_);
    detail_.add_css_class("caption");
    detail_.add_css_class("dim-label");
    detail_.set_xalign(0);
    detail_.set_justify(Gtk::Justification::LEFT);
    detail_.set_ellipsize(Pango::EllipsizeMode::END);
    gitRow_.append(detail_);
    git_.set_child(gitRow_);
    git_.add_css_class("flat");
    setTooltip(git_, "Show Git details for the selected file");
    git_.signal_clicked().connect([this] { showGitDetails(); });
    // The button may shrink: its detail is cut first, then the error line keeps its space.
    git_.set_hexpand(false);
    append(git_);

    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    append(*spacer);

    errorLine_.label().set_ellipsize(Pango::EllipsizeMode::END);
    errorLine_.label().set_xalign(0);
    append(errorLine_);

    connections_.push_back(store_.gitStore().signal_status_changed().connect([this] { refresh(); }));
    connections_.push_back(store_.signal_errorMessage_changed().connect([this] { refresh(); }));
    refresh();
}

StatusStripView::~StatusStripView() {
    for (auto& connection : connections_) connection.disconnect();
    dropSheet_.disconnect();
    sheet_.reset();
}

void StatusStripView::refresh() {
    const auto& git = store_.gitStore().status();
    const auto look = statusLook(git.state);
    showSymbol(icon_, look.symbol);
    if (statusClass_ != look.cssClass) {
        if (!statusClass_.empty()) statusLabel_.remove_css_class(statusClass_);
        statusClass_ = look.cssClass;
        statusLabel_.add_css_class(statusClass_);
    }
    title_.set_text(git.title());
    detail_.set_text(detailText(git.detail()));
    // An empty detail (a status command that failed without a word) takes no room.
    detail_.set_visible(!git.detail().empty());

    const auto& message = store_.errorMessage();
    // A message is one line: a line break in it would make the strip taller.
    std::optional<std::string> text;
    if (message) {
        text = u8(*message);
        for (auto& c : *text)
            if (c == '\n' || c == '\r') c = ' ';
    }
    errorLine_.setMessage(text);
}

void StatusStripView::showGitDetails() {
    store_.gitStore().refreshSelectedFileSnapshot();
    setIsShowingGitDetails(true);
}

void StatusStripView::setIsShowingGitDetails(bool showing) {
    if (!showing) {
        if (sheet_) sheet_->hide();
        isShowingGitDetails_ = false;
        return;
    }
    if (isShowingGitDetails_ && sheet_ && sheet_->get_visible()) return;
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    if (!window) return;
    isShowingGitDetails_ = true;
    // Made anew for every presentation, so the confirmation flag starts false.
    sheet_ = std::make_unique<GitDetailsSheet>(*window, store_);
    sheet_->signal_hide().connect([this] {
        isShowingGitDetails_ = false;
        // Drop the sheet once GTK is done with the event that closed it.
        dropSheet_.disconnect();
        dropSheet_ = Glib::signal_idle().connect([this] {
            if (sheet_ && !sheet_->get_visible() && !isShowingGitDetails_) sheet_.reset();
            return false;
        });
    });
    sheet_->present();
}

} // namespace tarnwick
