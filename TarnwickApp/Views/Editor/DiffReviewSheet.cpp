#include "TarnwickApp/Views/Editor/DiffReviewSheet.h"

#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickCore/Text/UTF8.h"

#include <glibmm/main.h>

namespace tarnwick {

DiffReviewSheet::DiffReviewSheet(const EditableDocument& document, UnifiedDiff::Work work,
                                 std::function<void()> revertAction)
    : revertAction_(std::move(revertAction)),
      // Whoever presents it makes it transient for its window.
      scaffold_(*this, nullptr, "Review Diff", SheetScaffold::Shape::panel, 720, 520) {
    scaffold_.subtitle().set_text(u8(document.relativePath()));

    diffView_.set_editable(false);
    diffView_.set_cursor_visible(false);
    diffView_.set_monospace(true);
    diffView_.set_wrap_mode(Gtk::WrapMode::NONE);
    diffView_.set_left_margin(16);
    diffView_.set_right_margin(16);
    diffView_.set_top_margin(16);
    diffView_.set_bottom_margin(16);
    scroller_.set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::AUTOMATIC);
    // Scroll bars that stay in view, as a code editor's diff has them: overlay ones show only
    // while the pointer moves over the text, so a long line looked cut off with no way on.
    scroller_.set_overlay_scrolling(false);
    scroller_.set_child(diffView_);

    // Until the diff is made: a spinner and what is happening, in the middle of the text area.
    comparingBox_.set_halign(Gtk::Align::CENTER);
    comparingBox_.set_valign(Gtk::Align::CENTER);
    comparingLabel_.add_css_class("dim-label");
    comparingBox_.append(spinner_);
    comparingBox_.append(comparingLabel_);
    body_.add(comparingBox_, "comparing");
    body_.add(scroller_, "diff");
    body_.set_vexpand(true);
    body_.set_hexpand(true);

    revertButton_.add_css_class("destructive-action");
    scaffold_.setBody(body_);
    scaffold_.addButton(closeButton_);
    scaffold_.addButton(revertButton_, "Revert Page", "arrow.uturn.backward");

    closeButton_.signal_clicked().connect([this] { close(); });
    revertButton_.signal_clicked().connect([this] {
        // Reverting can end the sheet's owner, and with it the sheet.
        std::weak_ptr<bool> alive = alive_;
        if (revertAction_) revertAction_();
        if (auto living = alive.lock(); living && *living) close();
    });
    // Closing (or the pane hiding the sheet) abandons a diff still being made.
    signal_hide().connect([this] {
        stop_.request_stop();
        fill_.disconnect();
    });
    start(std::move(work));
}

DiffReviewSheet::~DiffReviewSheet() {
    // Hidden here, while the members the hide handler uses still exist: the window's own
    // teardown would hide it after they are gone.
    hide();
    *alive_ = false;
    stop_.request_stop();
    fill_.disconnect();
}

void DiffReviewSheet::start(UnifiedDiff::Work work) {
    body_.set_visible_child(comparingBox_);
    spinner_.start();
    std::weak_ptr<bool> alive = alive_;
    const std::stop_token stop = stop_.get_token();
    GMainContext* context = g_main_context_ref_thread_default();
    BackgroundTask::run(
        context,
        [work = std::move(work), stop]() -> std::optional<std::string> {
            auto diff = work ? work(stop) : std::optional<std::u16string>(std::u16string());
            if (!diff) return std::nullopt;
            return u8(*diff);
        },
        [this, alive, stop](std::optional<std::string> diff) {
            // Dropped when the sheet was closed or destroyed meanwhile.
            auto living = alive.lock();
            if (!living || !*living || stop.stop_requested() || !diff) return;
            showDiff(std::move(*diff));
        });
    g_main_context_unref(context);
}

void DiffReviewSheet::showDiff(std::string diffText) {
    pending_ = std::move(diffText);
    pendingAt_ = 0;
    diffView_.get_buffer()->set_text("");
    if (fillStep()) fill_ = Glib::signal_idle().connect(sigc::mem_fun(*this, &DiffReviewSheet::fillStep));
}

bool DiffReviewSheet::fillStep() {
    // A long diff goes into the text a piece at a time, between frames: all at once, the
    // 100,000 lines of a large page took the main thread for most of 100 ms.
    constexpr size_t piece = 64 * 1024;
    size_t end = pendingAt_ + piece;
    if (end >= pending_.size()) {
        end = pending_.size();
    } else {
        end = pending_.find('\n', end);
        end = end == std::string::npos ? pending_.size() : end + 1;
    }
    auto buffer = diffView_.get_buffer();
    buffer->insert(buffer->end(), pending_.data() + pendingAt_, pending_.data() + end);
    pendingAt_ = end;
    if (pendingAt_ < pending_.size()) return true;
    pending_ = {};
    comparing_ = false;
    spinner_.stop();
    body_.set_visible_child(scroller_);
    return false;
}

std::u16string DiffReviewSheet::shownText() const {
    return u16(diffView_.get_buffer()->get_text(true).raw());
}

} // namespace tarnwick
