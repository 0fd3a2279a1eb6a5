/*
 * Builds a modal window that shows a page's diff as read-only monospace text and offers to revert
 * the page. The constructor lays out a header with the page's relative path, a scrolled diff view
 * and a footer holding the close and revert buttons. The revert button runs the given action, if
 * there is one, and then closes the window. shownText() reads back what the view holds.
 */
#include "TarnwickApp/Editor/DiffReviewSheet.h"

#include "TarnwickApp/Shell/SymbolIcons.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtkmm/image.h>
#include <gtkmm/separator.h>

namespace tarnwick {

DiffReviewSheet::DiffReviewSheet(const EditableDocument& document, const std::u16string& diffText,
                                 std::function<void()> revertAction)
    : revertAction_(std::move(revertAction)) {
    set_title("Review Diff");
    set_modal(true);
    // Closing only hides the window rather than destroying it.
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
    // Wrapping is off, so each diff line stays on one row; the scroller pans both ways instead.
    diffView_.set_wrap_mode(Gtk::WrapMode::NONE);
    diffView_.set_left_margin(16);
    diffView_.set_right_margin(16);
    diffView_.set_top_margin(16);
    diffView_.set_bottom_margin(16);
    diffView_.get_buffer()->set_text(u8(diffText));
    scroller_.set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_child(diffView_);
    scroller_.set_vexpand(true);
    scroller_.set_hexpand(true);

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
    content_.append(scroller_);
    content_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    content_.append(footer_);
    set_child(content_);

    closeButton_.signal_clicked().connect([this] { close(); });
    // The action runs before close(), so the window is still shown while the revert takes place.
    revertButton_.signal_clicked().connect([this] {
        if (revertAction_) revertAction_();
        close();
    });
}

// Converts the view's UTF-8 buffer back to UTF-16, including any hidden characters, to compare
// with the diffText given.
std::u16string DiffReviewSheet::shownText() const {
    return u16(diffView_.get_buffer()->get_text(true).raw());
}

} // namespace tarnwick
