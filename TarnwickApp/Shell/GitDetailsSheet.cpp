/*
 * A modal sheet that shows the Git state of the window's selected page and runs two file actions
 * on it: tracking it, and restoring it from the last commit. refresh() copies the store's snapshot
 * and running flag into the header, fields, buttons, the other-changes column and the history
 * rows. It runs on construction, on either store signal, and whenever an action starts or ends.
 * Track starts a store background operation at once; Restore first asks in a confirmation dialog.
 * Each completion reaches finishAction only while alive_ still holds true, and the destructor
 * clears that flag. Each time the sheet is shown, it asks the store for a fresh snapshot.
 */
#include "TarnwickApp/Shell/GitDetailsSheet.h"

#include "TarnwickApp/Shell/StatusStripView.h"
#include "TarnwickApp/Shell/SymbolIcons.h"
#include "TarnwickApp/Shell/WorkspacePlaceholderView.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"

#include <glibmm/main.h>
#include <gtkmm/separator.h>

#include <chrono>

namespace tarnwick {

using Kind = FileGitSnapshot::FileState::Kind;

namespace {

// Bold, left-aligned heading for one section; make_managed gives ownership of the label to the box
// it is appended to.
Gtk::Label* sectionTitle(const char* text) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->add_css_class("tarnwick-git-section-title");
    return label;
}

// A path or a raw status line: small, monospaced, selectable.
void styleCode(Gtk::Label& label, bool secondary) {
    label.set_xalign(0);
    label.add_css_class("caption");
    label.add_css_class("monospace");
    if (secondary) label.add_css_class("dim-label");
    label.set_selectable(true);
    // A long path is cut in its middle, where the folders are, rather than widening the sheet.
    label.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
}

// Grey caption style for the two notes shown when a section is empty.
void styleCaption(Gtk::Label& label) {
    label.set_xalign(0);
    label.add_css_class("caption");
    label.add_css_class("dim-label");
}

} // namespace

// A column of one-line rows that follows a list of texts. Rows common to the old and the new
// list at their start stay; the rest is removed and built in slices of a few milliseconds, so
// a repository with thousands of changed paths never holds up the window's drawing.
class GitDetailsSheet::RowColumn {
public:
    // The longest time one slice spends removing or adding rows before it yields back to the main
    // loop.
    static constexpr std::chrono::milliseconds sliceBudget{4};

    RowColumn() { box_.set_valign(Gtk::Align::START); }
    ~RowColumn() { work_.disconnect(); }

    Gtk::Box& widget() { return box_; }

    // Example: rows [a, b, c] and new texts [a, x] keep one row; the first slice removes c and b,
    // then adds x. An idle source is connected only when that first slice runs out of time, and a
    // source already connected just works toward the new target_ on its next call.
    void show(const std::vector<std::string>& texts) {
        if (texts == target_) return;
        target_ = texts;
        keep_ = 0;
        while (keep_ < rows_.size() && keep_ < target_.size() && rows_[keep_].first == target_[keep_]) ++keep_;
        // The first slice now, so a short list appears with the rest of the sheet.
        if (step() && !work_.connected())
            work_ = Glib::signal_idle().connect([this] { return step(); }, Glib::PRIORITY_DEFAULT_IDLE);
    }

    // True once every row is built and matches target_; tests read it through
    // otherEntriesComplete().
    bool complete() const { return rows_.size() == keep_ && rows_.size() == target_.size(); }

    // The texts of the rows on screen now, which lag behind target_ while slices are still
    // pending.
    std::vector<std::string> rows() const {
        std::vector<std::string> texts;
        texts.reserve(rows_.size());
        for (const auto& row : rows_) texts.push_back(row.first);
        return texts;
    }

private:
    // One slice of work; whether more remains.
    bool step() {
        // Stale rows are removed from the end before any are added, so new rows always follow the
        // kept prefix. The clock is checked after each row, so a slice with work to do handles at
        // least one row.
        const auto deadline = std::chrono::steady_clock::now() + sliceBudget;
        while (rows_.size() > keep_) {
            box_.remove(*rows_.back().second);
            rows_.pop_back();
            if (std::chrono::steady_clock::now() >= deadline) return !complete();
        }
        while (rows_.size() < target_.size()) {
            const auto& text = target_[rows_.size()];
            auto* label = Gtk::make_managed<Gtk::Label>(text);
            styleCode(*label, true);
            box_.append(*label);
            rows_.emplace_back(text, label);
            // Each added row matches its target text, so the kept prefix grows with it.
            keep_ = rows_.size();
            if (std::chrono::steady_clock::now() >= deadline) return !complete();
        }
        // Returning false from the idle handler removes the idle source.
        return false;
    }

    // rows_ pairs each text with its label, so removal needs no widget lookup and the prefix
    // comparison needs no label text.
    Gtk::Box box_{Gtk::Orientation::VERTICAL, 8};
    std::vector<std::string> target_;
    std::vector<std::pair<std::string, Gtk::Label*>> rows_;
    size_t keep_ = 0; // rows_[0, keep_) show target_[0, keep_)
    sigc::connection work_;
};

// Gives the word and colour class for a status kind; the return after the switch covers a value
// outside the listed kinds.
GitDetailsSheet::StatusLook GitDetailsSheet::statusLook(Kind kind) {
    switch (kind) {
    case Kind::clean: return {"Clean", "tarnwick-git-green"};
    case Kind::modified: return {"Modified", "tarnwick-warning"};
    case Kind::added: return {"Added", "tarnwick-warning"};
    case Kind::deleted: return {"Deleted", "tarnwick-warning"};
    case Kind::untracked: return {"Untracked", "tarnwick-git-red"};
    case Kind::conflicted: return {"Conflicted", "tarnwick-git-red"};
    case Kind::unavailable: return {"Unavailable", "tarnwick-git-red"};
    }
    return {"Unavailable", "tarnwick-git-red"};
}

// Tracking is offered only for a file that git reports as untracked.
bool GitDetailsSheet::canTrack(const FileGitSnapshot& snapshot) {
    return snapshot.currentFileStatus.kind == Kind::untracked;
}

// Restore needs a change against the repository and at least one commit in the file's history to
// restore from.
bool GitDetailsSheet::canRestoreFromGit(const FileGitSnapshot& snapshot) {
    const auto kind = snapshot.currentFileStatus.kind;
    return (kind == Kind::modified || kind == Kind::deleted) && !snapshot.history.empty();
}

GitDetailsSheet::GitDetailsSheet(Gtk::Window& parent, WorkspaceStore& store)
    : store_(store), otherRows_(std::make_unique<RowColumn>()) {
    installGitStyleSheet();
    set_title("Git Details");
    set_transient_for(parent);
    set_modal(true);
    set_hide_on_close(true); // the strip that presented it owns and drops it
    set_size_request(620, 520);
    set_default_size(620, 520);

    title_.set_xalign(0);
    title_.add_css_class("heading");
    headerPath_.set_xalign(0);
    styleCode(headerPath_, true);
    header_.append(title_);
    header_.append(headerPath_);
    header_.set_margin(16);
    content_.append(header_);
    content_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));

    // Current file.
    currentSection_.append(*sectionTitle("Current File"));
    fields_.set_column_spacing(12);
    fields_.set_row_spacing(6);
    // Three rows in a two-column grid: the name label goes in column 0, and the value label, which
    // takes the spare width, goes in column 1.
    int row = 0;
    for (auto [name, value] : {std::pair{"Workspace path", &workspacePath_}, std::pair{"Git path", &gitPath_},
                               std::pair{"Status", &status_}}) {
        auto* label = Gtk::make_managed<Gtk::Label>(name);
        label->set_xalign(0);
        fields_.attach(*label, 0, row);
        value->set_hexpand(true);
        fields_.attach(*value, 1, row);
        ++row;
    }
    styleCode(workspacePath_, false);
    styleCode(gitPath_, false);
    status_.set_xalign(0);
    status_.add_css_class("caption");
    status_.add_css_class("tarnwick-git-status-word");
    currentSection_.append(fields_);
    styleCode(statusEntry_, true);
    currentSection_.append(statusEntry_);
    track_.set_child(*makeSymbolLabel("Track Current File in Git", "plus.square.dashed"));
    track_.set_tooltip_text("Run git add for only the selected file");
    track_.set_halign(Gtk::Align::START);
    track_.signal_clicked().connect([this] { track(); });
    currentSection_.append(track_);
    restore_.set_child(*makeSymbolLabel("Restore Current File from Git", "arrow.counterclockwise"));
    restore_.set_tooltip_text("Replace only the selected file with its latest committed contents");
    restore_.add_css_class("destructive-action");
    restore_.set_halign(Gtk::Align::START);
    restore_.signal_clicked().connect([this] { confirmRestore(); });
    currentSection_.append(restore_);
    body_.append(currentSection_);

    // Other changes.
    otherSection_.append(*sectionTitle("Other Repository Changes"));
    styleCaption(noOtherChanges_);
    otherSection_.append(noOtherChanges_);
    otherSection_.append(otherRows_->widget());
    body_.append(otherSection_);

    // History.
    historySection_.append(*sectionTitle("Recent History"));
    styleCaption(noHistory_);
    historySection_.append(noHistory_);
    historySection_.append(historyRows_);
    body_.append(historySection_);

    body_.set_margin(16);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_overlay_scrolling(false); // indicators always visible
    scroller_.set_child(body_);
    scroller_.set_vexpand(true);
    content_.append(scroller_);
    content_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));

    // Footer: the running add or restore and its failure, then Close.
    spinner_.set_visible(false);
    footer_.append(spinner_);
    errorIcon_.set_from_icon_name(SymbolIcons::iconName("exclamationmark.triangle"));
    errorIcon_.set_valign(Gtk::Align::START);
    error_.set_wrap(true);
    error_.set_xalign(0);
    error_.set_hexpand(true);
    error_.set_selectable(true);
    errorRow_.add_css_class("caption");
    errorRow_.add_css_class("tarnwick-warning");
    errorRow_.append(errorIcon_);
    errorRow_.append(error_);
    errorRow_.set_hexpand(true);
    // The error row stays hidden until refresh() finds an action error.
    errorRow_.set_visible(false);
    footer_.append(errorRow_);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    footer_.append(*spacer);
    close_.signal_clicked().connect([this] { close(); });
    footer_.append(close_);
    footer_.set_margin(16);
    content_.append(footer_);
    set_child(content_);

    // Both store signals redraw the sheet; the connections are kept so the destructor can cut
    // them.
    connections_.push_back(store_.signal_selectedPageGitSnapshot_changed().connect([this] { refresh(); }));
    connections_.push_back(store_.signal_gitFileOperationIsRunning_changed().connect([this] { refresh(); }));
    // Each time the sheet comes on screen it asks for a fresh snapshot; until it arrives the
    // one the store holds is shown.
    signal_show().connect([this] { store_.refreshSelectedPageGitSnapshot(); });
    // The first fill uses whatever snapshot the store holds now.
    refresh();
}

// Pending background completions check this flag before touching the sheet, and the store signals
// are cut so refresh() is no longer called on a sheet being destroyed.
GitDetailsSheet::~GitDetailsSheet() {
    *alive_ = false;
    for (auto& connection : connections_) connection.disconnect();
    confirmation_.reset();
}

// The sheet is rebuilt from two store values, the selected page's snapshot and the running flag,
// plus the sheet's own actionError_. Calling it again with unchanged values leaves the rows as
// they are, since both lists are compared before they are rebuilt.
void GitDetailsSheet::refresh() {
    const auto& snapshot = store_.selectedPageGitSnapshot();
    // With no page selected, the header shows a note, while the workspace path field below stays
    // empty.
    headerPath_.set_text(snapshot.workspaceRelativePath.empty() ? "No file selected" : snapshot.workspaceRelativePath);
    workspacePath_.set_text(snapshot.workspaceRelativePath);
    gitPath_.set_text(snapshot.repoRelativePath);

    const auto look = statusLook(snapshot.currentFileStatus.kind);
    status_.set_text(look.word);
    // The status word carries only one colour class: the previous one is removed before the new
    // one is added, and nothing changes when the kind keeps its class.
    if (statusClass_ != look.cssClass) {
        if (!statusClass_.empty()) status_.remove_css_class(statusClass_);
        statusClass_ = look.cssClass;
        status_.add_css_class(statusClass_);
    }
    statusEntry_.set_text(snapshot.currentStatusEntry.value_or(""));
    // statusEntry() reads this visibility back, so a missing entry can be told apart from an empty
    // one.
    statusEntry_.set_visible(snapshot.currentStatusEntry.has_value());

    const bool running = store_.gitFileOperationIsRunning();
    // Both actions stay disabled while any git file operation runs, so this sheet cannot start a
    // second one.
    track_.set_sensitive(!running && canTrack(snapshot));
    restore_.set_sensitive(!running && canRestoreFromGit(snapshot));
    spinner_.set_visible(running);
    spinner_.set_spinning(running);

    noOtherChanges_.set_visible(snapshot.otherStatusEntries.empty());
    // The other-changes column builds in slices and may finish after refresh() returns.
    otherRows_->show(snapshot.otherStatusEntries);
    showHistory(snapshot.history);

    error_.set_text(actionError_ ? u8(*actionError_) : "");
    errorRow_.set_visible(actionError_.has_value());
}

// Unlike the other-changes column, a changed history is rebuilt whole. The empty note is updated
// before the equality check, so it follows every call.
void GitDetailsSheet::showHistory(const std::vector<GitHistoryEntry>& history) {
    noHistory_.set_visible(history.empty());
    if (history == shownHistory_) return;
    shownHistory_ = history;
    while (auto* child = historyRows_.get_first_child()) historyRows_.remove(*child);
    for (const auto& entry : history) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        row->set_valign(Gtk::Align::BASELINE);
        auto* hash = Gtk::make_managed<Gtk::Label>(entry.hash);
        hash->add_css_class("caption");
        hash->add_css_class("monospace");
        hash->add_css_class("tarnwick-git-sky");
        hash->set_valign(Gtk::Align::BASELINE);
        auto* subject = Gtk::make_managed<Gtk::Label>(entry.subject);
        subject->add_css_class("caption");
        subject->set_xalign(0);
        subject->set_selectable(true);
        subject->set_ellipsize(Pango::EllipsizeMode::END);
        subject->set_hexpand(true);
        subject->set_valign(Gtk::Align::BASELINE);
        row->append(*hash);
        row->append(*subject);
        historyRows_.append(*row);
    }
}

std::optional<std::string> GitDetailsSheet::statusEntry() const {
    if (!statusEntry_.get_visible()) return std::nullopt;
    return statusEntry_.get_text().raw();
}

std::vector<std::string> GitDetailsSheet::otherEntryRows() const { return otherRows_->rows(); }

bool GitDetailsSheet::otherEntriesComplete() const { return otherRows_->complete(); }

std::vector<std::pair<std::string, std::string>> GitDetailsSheet::historyRows() const {
    std::vector<std::pair<std::string, std::string>> rows;
    // Reads the rows back from the widgets: the hash label is each row's first child and the
    // subject its last, in the order showHistory() appends them.
    for (auto* row = historyRows_.get_first_child(); row; row = row->get_next_sibling()) {
        auto* hash = dynamic_cast<const Gtk::Label*>(row->get_first_child());
        auto* subject = dynamic_cast<const Gtk::Label*>(row->get_last_child());
        if (hash && subject) rows.emplace_back(hash->get_text(), subject->get_text());
    }
    return rows;
}

// Follows the row's visibility, since refresh() sets the text and the visibility together.
std::optional<std::string> GitDetailsSheet::errorText() const {
    if (!errorRow_.get_visible()) return std::nullopt;
    return error_.get_text().raw();
}

// The previous error is cleared before starting; the weak_ptr and the flag let the completion find
// out whether the sheet still exists before finishAction runs.
void GitDetailsSheet::track() {
    actionError_.reset();
    std::weak_ptr<bool> alive = alive_;
    store_.trackSelectedPageInGitInBackground([this, alive](bool succeeded) {
        if (auto living = alive.lock(); living && *living) finishAction(succeeded);
    });
    // Redraws at once, so the cleared error line disappears without waiting for a store signal.
    refresh();
}

// The guard stops repeated clicks from opening a second dialog while one is open; the dialog is
// kept in confirmation_ and only hidden, and the next click replaces it.
void GitDetailsSheet::confirmRestore() {
    if (isConfirmingRestore_) return;
    isConfirmingRestore_ = true;
    // The path is read when the dialog is built; its text does not follow later selection changes.
    const auto& path = store_.selectedPageGitSnapshot().workspaceRelativePath;
    confirmation_ = std::make_unique<Gtk::MessageDialog>(*this, "Restore selected file from Git HEAD?", false,
                                                         Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
    confirmation_->set_secondary_text("This replaces only " + path +
                                      " with its latest committed contents. Other changed files are left alone.");
    confirmation_->add_button("Cancel", Gtk::ResponseType::CANCEL);
    if (auto* restore = confirmation_->add_button("Restore Current File", Gtk::ResponseType::ACCEPT))
        restore->add_css_class("destructive-action");
    // Pressing Enter picks Cancel, so restoring needs the explicit button.
    confirmation_->set_default_response(Gtk::ResponseType::CANCEL);
    confirmation_->set_hide_on_close(true);
    confirmation_->signal_response().connect([this](int response) {
        // Closing the confirmation in any way ends it; only the restore button restores.
        isConfirmingRestore_ = false;
        if (confirmation_) confirmation_->hide();
        if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) restore();
    });
    confirmation_->present();
}

// Reached only from the confirmation's accept response; it uses the same liveness check as
// track().
void GitDetailsSheet::restore() {
    actionError_.reset();
    std::weak_ptr<bool> alive = alive_;
    store_.restoreSelectedPageFromGitHeadInBackground([this, alive](bool succeeded) {
        if (auto living = alive.lock(); living && *living) finishAction(succeeded);
    });
    refresh();
}

void GitDetailsSheet::finishAction(bool succeeded) {
    // The store's message stays in the window's error line too; here it is shown in place.
    if (succeeded) actionError_.reset();
    else actionError_ = store_.errorMessage();
    // The redraw shows the new error, and the buttons follow the running flag as it now stands.
    refresh();
}

} // namespace tarnwick
