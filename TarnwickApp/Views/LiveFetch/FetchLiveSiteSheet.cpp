#include "TarnwickApp/Views/LiveFetch/FetchLiveSiteSheet.h"

#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

namespace tarnwick {

FetchLiveSiteSheet::FetchLiveSiteSheet(Gtk::Window& parent, WorkspaceStore& store)
    : store_(store), scaffold_(*this, &parent, "Fetch Live Site", SheetScaffold::Shape::form, 460) {
    scaffold_.subtitle().set_text("Save a local inspection snapshot under Playgrounds/fetched-live.");

    url_.set_placeholder_text("https://example.com");
    url_.signal_changed().connect([this] { refresh(); });
    // Return in the field always asks the store, also for a blank text, so its message shows.
    url_.signal_activate().connect(sigc::mem_fun(*this, &FetchLiveSiteSheet::fetch));
    scaffold_.addControl(url_);

    styleCaption(notice_);
    notice_.set_wrap(true);
    notice_.set_max_width_chars(1); // wraps within the sheet's width instead of widening it
    notice_.set_hexpand(true);
    scaffold_.addControl(notice_);

    styleCaption(progress_);
    progressRow_.set_valign(Gtk::Align::CENTER);
    progressRow_.append(spinner_);
    progressRow_.append(progress_);
    scaffold_.addControl(progressRow_);

    scaffold_.errorLine().label().set_max_width_chars(1);

    // Also while a fetch runs: it ends the fetch at once, and the sheet closes.
    cancel_.signal_clicked().connect([this] {
        store_.liveFetchStore().cancel();
        close();
    });
    scaffold_.addButton(cancel_);
    fetch_.add_css_class("suggested-action");
    fetch_.signal_clicked().connect(sigc::mem_fun(*this, &FetchLiveSiteSheet::fetch));
    scaffold_.addButton(fetch_, "Fetch", "arrow.down.doc");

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
    scaffold_.errorLine().setMessage(message ? std::optional(u8(*message)) : std::nullopt);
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
