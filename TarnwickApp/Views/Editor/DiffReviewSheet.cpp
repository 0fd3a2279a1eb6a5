#include "TarnwickApp/Views/Editor/DiffReviewSheet.h"

#include "TarnwickApp/Kit/SymbolIcons.h"
#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtkmm/image.h>
#include <glibmm/main.h>
#include <gtkmm/separator.h>

namespace tarnwick {

DiffReviewSheet::DiffReviewSheet(const EditableDocument& document, UnifiedDiff::Work work,
                                 std::function<void()> revertAction)
    : revertAction_(std::move(revertAction)) {
    set_title("Review Diff");
    set_modal(true);
    set_hide_on_close(true);
    set_size_request(720, 520);
    set_default_size(720, 520);

    title_.add_css_class("heading");
    title_.set_xalign(0);
    path_.set_text(u8(document.relativePath()));
    path_.add_css_class("caption");
    path_.add_css_class("dim-label");
    path_.set_xalign(0);
    header_.append(title_);
    header_.append(path_);
    header_.set_margin(16);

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

    auto* revertLabel = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    // An icon by name: the image's string constructor would read it as a file name.
    auto* revertIcon = Gtk::make_managed<Gtk::Image>();
    revertIcon->set_from_icon_name(SymbolIcons::iconName("arrow.uturn.backward"));
    revertLabel->append(*revertIcon);
    revertLabel->append(*Gtk::make_managed<Gtk::Label>("Revert Page"));
    revertButton_.set_child(*revertLabel);
    revertButton_.add_css_class("destructive-action");
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    footer_.append(*spacer);
    footer_.append(closeButton_);
    footer_.append(revertButton_);
    footer_.set_margin(16);

    content_.append(header_);
    content_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    content_.append(body_);
    content_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    content_.append(footer_);
    set_child(content_);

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
