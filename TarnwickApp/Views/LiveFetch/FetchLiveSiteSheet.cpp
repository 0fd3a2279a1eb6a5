#include "TarnwickApp/Views/LiveFetch/FetchLiveSiteSheet.h"

#include "TarnwickApp/Kit/SymbolIcons.h"
#include "TarnwickApp/Kit/WorkspacePlaceholderView.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtkmm/image.h>

namespace tarnwick {

namespace {

constexpr int sheetWidth = 460, padding = 20;

void captionStyle(Gtk::Label& label) {
    label.set_xalign(0);
    label.add_css_class("caption");
    label.add_css_class("dim-label");
}

} // namespace

FetchLiveSiteSheet::FetchLiveSiteSheet(Gtk::Window& parent, WorkspaceStore& store) : store_(store) {
    set_title("Fetch Live Site");
    set_transient_for(parent);
    set_modal(true);
    set_resizable(false);
    set_default_size(sheetWidth, -1);
    set_hide_on_close(true); // the window that presented it owns and drops it

    content_.set_margin_start(padding);
    content_.set_margin_end(padding);
    content_.set_margin_top(padding);
    content_.set_margin_bottom(padding);
    content_.set_size_request(sheetWidth - 2 * padding, -1);

    title_.set_xalign(0);
    title_.add_css_class("heading");
    captionStyle(subtitle_);
    titles_.append(title_);
    titles_.append(subtitle_);
    content_.append(titles_);

    url_.set_placeholder_text("https://example.com");
    url_.signal_changed().connect([this] { refresh(); });
    // Return in the field always asks the store, also for a blank text, so its message shows.
    url_.signal_activate().connect(sigc::mem_fun(*this, &FetchLiveSiteSheet::fetch));
    content_.append(url_);

    captionStyle(notice_);
    notice_.set_wrap(true);
    notice_.set_max_width_chars(1); // wraps within the sheet's width instead of widening it
    notice_.set_hexpand(true);
    content_.append(notice_);

    captionStyle(progress_);
    progressRow_.set_valign(Gtk::Align::CENTER);
    progressRow_.append(spinner_);
    progressRow_.append(progress_);
    content_.append(progressRow_);

    auto* warning = Gtk::make_managed<Gtk::Image>();
    warning->set_from_icon_name(SymbolIcons::iconName("exclamationmark.triangle"));
    warning->set_valign(Gtk::Align::START);
    error_.set_wrap(true);
    error_.set_xalign(0);
    error_.set_hexpand(true);
    error_.set_max_width_chars(1);
    errorRow_.add_css_class("caption");
    errorRow_.add_css_class("tarnwick-warning");
    errorRow_.append(*warning);
    errorRow_.append(error_);
    content_.append(errorRow_);

    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    actions_.append(*spacer);
    // Also while a fetch runs: it ends the fetch at once, and the sheet closes.
    cancel_.signal_clicked().connect([this] {
        store_.liveFetchStore().cancel();
        close();
    });
    actions_.append(cancel_);
    fetch_.set_child(*makeSymbolLabel("Fetch", "arrow.down.doc"));
    fetch_.add_css_class("suggested-action");
    fetch_.signal_clicked().connect(sigc::mem_fun(*this, &FetchLiveSiteSheet::fetch));
    actions_.append(fetch_);
    content_.append(actions_);

    set_child(content_);
    set_default_widget(fetch_);
    // A running fetch is ended with Cancel, not walked away from: it opens its snapshot in this
    // window.
    signal_close_request().connect([this] { return store_.liveFetchStore().isLoading(); }, false);
    connections_.push_back(store_.liveFetchStore().signal_isLoading_changed().connect([this] { refresh(); }));
    connections_.push_back(store_.signal_errorMessage_changed().connect([this] { refresh(); }));
    refresh();
    set_focus(url_);
}

FetchLiveSiteSheet::~FetchLiveSiteSheet() {
    alive_.reset();
    for (auto& connection : connections_) connection.disconnect();
}

void FetchLiveSiteSheet::refresh() {
    const bool loading = store_.liveFetchStore().isLoading();
    const bool blank = TextUtilities::trimmingWhitespaceAndNewlines(u16(url_.get_text().raw())).empty();
    // An insensitive widget gets no focus-out, so a field disabled while it has the focus keeps
    // blinking its caret (and GTK warns that it "did not receive a focus-out event"). The focus
    // leaves first; it goes to no control, so a second Return cannot press Cancel.
    if (loading) {
        if (auto* focus = get_focus(); focus && (focus == &url_ || focus->is_ancestor(url_))) unset_focus();
    }
    url_.set_sensitive(!loading);
    fetch_.set_sensitive(!loading && !blank);
    progressRow_.set_visible(loading);
    spinner_.set_spinning(loading);
    const auto& message = store_.errorMessage();
    error_.set_text(message ? u8(*message) : "");
    errorRow_.set_visible(message.has_value());
    // The field lost the focus while it was disabled; give it back for another try.
    if (wasLoading_ && !loading) set_focus(url_);
    wasLoading_ = loading;
}

void FetchLiveSiteSheet::fetch() {
    std::weak_ptr<bool> alive = alive_;
    store_.liveFetchStore().fetch(u16(url_.get_text().raw()), [this, alive] {
        if (alive.lock() && !store_.errorMessage()) close();
    });
}

} // namespace tarnwick
