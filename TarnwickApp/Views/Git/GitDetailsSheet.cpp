#include "TarnwickApp/Views/Git/GitDetailsSheet.h"

#include "TarnwickApp/Kit/Tooltip.h"
#include "TarnwickApp/Views/Git/StatusStripView.h"
#include "TarnwickApp/Kit/SymbolIcons.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>

#include <algorithm>
#include <chrono>

namespace tarnwick {

using Kind = FileGitSnapshot::FileState::Kind;

namespace {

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

} // namespace

// The rows of "Other Repository Changes": one line per entry. A repository can list
// thousands, and a box of thousands of labels costs every later layout, scroll and redraw a
// pass over all of them; so the lines go into labels of up to `linesPerLabel` lines each, spaced
// like rows. The lines are never cut to the sheet's width (the sheet scrolls sideways instead),
// so a resize never lays out their text again. A new list keeps the labels whose lines it
// starts with; the rest are built, and measured, one slice of a few milliseconds per frame, so
// the window keeps drawing while the list grows.
class GitDetailsSheet::RowColumn {
public:
    static constexpr size_t linesPerLabel = 40;
    static constexpr std::chrono::milliseconds sliceBudget{3};
    static constexpr int rowSpacing = 8;

    RowColumn() { box_.set_valign(Gtk::Align::START); }
    ~RowColumn() {
        if (tick_) box_.remove_tick_callback(tick_);
    }

    Gtk::Box& widget() { return box_; }

    void show(const std::vector<std::string>& texts) {
        if (texts == target_) return;
        target_ = texts;
        keep_ = 0;
        while (keep_ < labels_.size() && labels_[keep_].end <= target_.size() &&
               std::equal(target_.begin() + static_cast<long>(labels_[keep_].begin),
                          target_.begin() + static_cast<long>(labels_[keep_].end), lines_.begin() + static_cast<long>(labels_[keep_].begin)))
            ++keep_;
        // The rest of a label can change without its start: it is built again.
        while (labels_.size() > keep_) {
            box_.remove(*labels_.back().label);
            lines_.resize(labels_.back().begin);
            labels_.pop_back();
        }
        // Slices run just before each frame is laid out, so the first one lands in the sheet's
        // first frame: a short list appears with the rest of the sheet.
        if (!complete() && !tick_) {
            tick_ = box_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
                if (step()) return true;
                tick_ = 0;
                return false;
            });
        }
    }

    bool complete() const { return lines_.size() == target_.size(); }
    const std::vector<std::string>& rows() const { return lines_; }

private:
    struct Chunk {
        Gtk::Label* label;
        size_t begin, end;
    };

    // One slice of work; whether more remains.
    bool step() {
        const auto deadline = std::chrono::steady_clock::now() + sliceBudget;
        while (lines_.size() < target_.size()) {
            const size_t begin = lines_.size();
            const size_t end = std::min(target_.size(), begin + linesPerLabel);
            std::string text;
            for (size_t i = begin; i < end; ++i) {
                if (i > begin) text += '\n';
                text += target_[i];
            }
            auto* label = Gtk::make_managed<Gtk::Label>(text);
            styleCode(*label, true);
            label->set_ellipsize(Pango::EllipsizeMode::NONE);
            applyRowSpacing(*label);
            box_.append(*label);
            // Measured here, inside the slice: the frame's layout then finds the sizes cached.
            int minimum = 0, natural = 0, minimumBaseline = 0, naturalBaseline = 0;
            label->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
            label->measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
            lines_.insert(lines_.end(), target_.begin() + static_cast<long>(begin), target_.begin() + static_cast<long>(end));
            labels_.push_back({label, begin, end});
            if (std::chrono::steady_clock::now() >= deadline) break;
        }
        return !complete();
    }

    // Each line as tall as a row and the spacing between rows: Pango splits the extra height
    // above and below the text, so consecutive labels meet with the same spacing.
    void applyRowSpacing(Gtk::Label& label) {
        if (lineHeight_ == 0) {
            auto layout = label.create_pango_layout("Mg");
            int width = 0, height = 0;
            layout->get_pixel_size(width, height);
            lineHeight_ = height + rowSpacing;
        }
        auto attributes = Pango::AttrList();
        Pango::Attribute height(pango_attr_line_height_new_absolute(lineHeight_ * PANGO_SCALE), false);
        attributes.insert(height);
        label.set_attributes(attributes);
    }

    Gtk::Box box_{Gtk::Orientation::VERTICAL, 0};
    std::vector<std::string> target_;
    std::vector<std::string> lines_; // the lines the labels show, in order
    std::vector<Chunk> labels_;
    size_t keep_ = 0;
    int lineHeight_ = 0;
    guint tick_ = 0;
};

GitDetailsSheet::StatusLook GitDetailsSheet::statusLook(Kind kind) {
    switch (kind) {
    case Kind::clean: return {"Clean", "tarnwick-git-green"};
    case Kind::modified: return {"Modified", "tarnwick-warning"};
    case Kind::added: return {"Added", "tarnwick-warning"};
    case Kind::deleted: return {"Deleted", "tarnwick-warning"};
    case Kind::untracked: return {"Untracked", "tarnwick-git-red"};
    case Kind::conflicted: return {"Conflicted", "tarnwick-git-red"};
    case Kind::unavailable: return {"Unavailable", "tarnwick-git-red"};
    case Kind::ignored: return {"Ignored", "dim-label"};
    }
    return {"Unavailable", "tarnwick-git-red"};
}

bool GitDetailsSheet::canTrack(const FileGitSnapshot& snapshot) {
    return snapshot.currentFileStatus.kind == Kind::untracked;
}

bool GitDetailsSheet::canRestoreFromGit(const FileGitSnapshot& snapshot) {
    const auto kind = snapshot.currentFileStatus.kind;
    return (kind == Kind::modified || kind == Kind::deleted) && !snapshot.history.empty();
}

GitDetailsSheet::GitDetailsSheet(Gtk::Window& parent, WorkspaceStore& store)
    : store_(store), scaffold_(*this, &parent, "Git Details", SheetScaffold::Shape::panel, 620, 520),
      otherRows_(std::make_unique<RowColumn>()) {
    installGitStyleSheet();
    styleCode(scaffold_.subtitle(), true);

    // Current file.
    currentSection_.append(*sectionTitle("Current File"));
    fields_.set_column_spacing(12);
    fields_.set_row_spacing(6);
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
    setTooltip(track_, "Run git add for only the selected file");
    track_.set_halign(Gtk::Align::START);
    track_.signal_clicked().connect([this] { track(); });
    currentSection_.append(track_);
    restore_.set_child(*makeSymbolLabel("Restore Current File from Git", "arrow.counterclockwise"));
    setTooltip(restore_, "Replace only the selected file with its latest committed contents");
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
    // Sideways too: a long changed path is shown whole, not cut.
    scroller_.set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_overlay_scrolling(false); // indicators always visible
    scroller_.set_child(body_);
    scroller_.set_vexpand(true);
    scaffold_.setBody(scroller_);

    // Footer: the running add or restore and its failure, then Close.
    spinner_.set_visible(false);
    scaffold_.addProgress(spinner_);
    scaffold_.errorLine().label().set_selectable(true);
    scaffold_.errorLine().set_hexpand(true);
    close_.signal_clicked().connect([this] { close(); });
    scaffold_.addButton(close_);
    // Close takes the first focus: a selectable path taking it would show itself selected.
    set_default_widget(close_);
    set_focus(close_);

    connections_.push_back(store_.gitStore().signal_selectedFileSnapshot_changed().connect([this] { refresh(); }));
    connections_.push_back(store_.gitStore().signal_fileOperationIsRunning_changed().connect([this] { refresh(); }));
    connections_.push_back(store_.gitStore().signal_isSelectedFileSnapshotLoading_changed().connect([this] { refresh(); }));
    // Each time the sheet comes on screen it asks for a fresh snapshot; until it arrives the
    // one the store holds is shown.
    signal_show().connect([this] { store_.gitStore().refreshSelectedFileSnapshot(); });
    refresh();
}

GitDetailsSheet::~GitDetailsSheet() {
    *alive_ = false;
    for (auto& connection : connections_) connection.disconnect();
    confirmation_.reset();
}

void GitDetailsSheet::refresh() {
    const auto* document = store_.selectedDocument();
    // Until the selected page's own snapshot arrives, the one held may describe another page (or
    // none): the page's path is shown at once and the rest says it is being read.
    const bool waiting = store_.gitStore().isSelectedFileSnapshotLoading() && document &&
                         store_.gitStore().selectedFileSnapshot().workspaceRelativePath != u8(document->relativePath());
    const auto& snapshot = waiting ? FileGitSnapshot::noSelection() : store_.gitStore().selectedFileSnapshot();
    const auto shownPath = waiting ? u8(document->relativePath()) : snapshot.workspaceRelativePath;
    scaffold_.subtitle().set_text(shownPath.empty() ? "No file selected" : shownPath);
    workspacePath_.set_text(shownPath);
    gitPath_.set_text(snapshot.repoRelativePath);

    const auto look = waiting ? StatusLook{"Checking Git\u2026", "dim-label"} : statusLook(snapshot.currentFileStatus.kind);
    status_.set_text(look.word);
    if (statusClass_ != look.cssClass) {
        if (!statusClass_.empty()) status_.remove_css_class(statusClass_);
        statusClass_ = look.cssClass;
        status_.add_css_class(statusClass_);
    }
    statusEntry_.set_text(snapshot.currentStatusEntry.value_or(""));
    statusEntry_.set_visible(snapshot.currentStatusEntry.has_value());

    const bool running = store_.gitStore().fileOperationIsRunning();
    track_.set_sensitive(!running && canTrack(snapshot));
    restore_.set_sensitive(!running && canRestoreFromGit(snapshot));
    spinner_.set_visible(running || waiting);
    spinner_.set_spinning(running || waiting);

    noOtherChanges_.set_visible(!waiting && snapshot.otherStatusEntries.empty());
    otherRows_->show(snapshot.otherStatusEntries);
    showHistory(snapshot.history);
    if (waiting) noHistory_.set_visible(false);

    scaffold_.errorLine().setMessage(actionError_ ? std::optional(u8(*actionError_)) : std::nullopt);
}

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
    for (auto* row = historyRows_.get_first_child(); row; row = row->get_next_sibling()) {
        auto* hash = dynamic_cast<const Gtk::Label*>(row->get_first_child());
        auto* subject = dynamic_cast<const Gtk::Label*>(row->get_last_child());
        if (hash && subject) rows.emplace_back(hash->get_text(), subject->get_text());
    }
    return rows;
}

std::optional<std::string> GitDetailsSheet::errorText() const {
    if (!scaffold_.errorLine().showsMessage()) return std::nullopt;
    return scaffold_.errorLine().text().raw();
}

void GitDetailsSheet::track() {
    actionError_.reset();
    std::weak_ptr<bool> alive = alive_;
    store_.gitStore().trackSelectedFileInBackground([this, alive](bool succeeded) {
        if (auto living = alive.lock(); living && *living) finishAction(succeeded);
    });
    refresh();
}

void GitDetailsSheet::confirmRestore() {
    if (isConfirmingRestore_) return;
    isConfirmingRestore_ = true;
    const auto& path = store_.gitStore().selectedFileSnapshot().workspaceRelativePath;
    confirmation_ = std::make_unique<Gtk::MessageDialog>(*this, "Restore selected file from Git HEAD?", false,
                                                         Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
    confirmation_->set_secondary_text("This replaces only " + path +
                                      " with its latest committed contents. Other changed files are left alone.");
    confirmation_->add_button("Cancel", Gtk::ResponseType::CANCEL);
    if (auto* restore = confirmation_->add_button("Restore Current File", Gtk::ResponseType::ACCEPT))
        restore->add_css_class("destructive-action");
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

void GitDetailsSheet::restore() {
    actionError_.reset();
    std::weak_ptr<bool> alive = alive_;
    store_.gitStore().restoreSelectedFileInBackground([this, alive](bool succeeded) {
        if (auto living = alive.lock(); living && *living) finishAction(succeeded);
    });
    refresh();
}

void GitDetailsSheet::finishAction(bool succeeded) {
    // The store's message stays in the window's error line too; here it is shown in place.
    if (succeeded) actionError_.reset();
    else actionError_ = store_.errorMessage();
    refresh();
}

} // namespace tarnwick
