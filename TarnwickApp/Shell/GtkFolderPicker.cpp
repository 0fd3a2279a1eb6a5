/*
 * Opens GTK native file choosers for the store's two folder requests and reports the chosen
 * folder, or nothing, through the completion. Both requests share run() and differ only in the
 * chooser action.
 */
#include "TarnwickApp/Shell/GtkFolderPicker.h"

#include "TarnwickCore/Text/UTF8.h"

namespace tarnwick {

void GtkFolderPicker::chooseExistingFolder(const WorkspaceFolderRequest& request, Completion done) {
    run(Gtk::FileChooser::Action::SELECT_FOLDER, request, std::move(done));
}

void GtkFolderPicker::chooseNewFolder(const WorkspaceFolderRequest& request, Completion done) {
    // Saving names a location that does not exist yet; the store makes the folder.
    run(Gtk::FileChooser::Action::SAVE, request, std::move(done));
}

// The title falls back to the request's message when it is empty. chooser_ holds the chooser while
// it is on screen; the response handler keeps its own reference and clears chooser_ only if no
// later call has replaced it. done receives nullopt for any response other than accept, and for an
// accepted file with no local path.
void GtkFolderPicker::run(Gtk::FileChooser::Action action, const WorkspaceFolderRequest& request, Completion done) {
    const std::string title = request.title.empty() ? u8(request.message) : u8(request.title);
    chooser_ = Gtk::FileChooserNative::create(title, parent_, action, u8(request.prompt), "Cancel");
    chooser_->set_modal(true);
    chooser_->set_select_multiple(false);
    // A save chooser may always create folders, since it names a new one.
    chooser_->set_create_folders(request.canCreateDirectories || action == Gtk::FileChooser::Action::SAVE);
    if (!request.suggestedName.empty()) chooser_->set_current_name(u8(request.suggestedName));
    auto chooser = chooser_;
    chooser_->signal_response().connect([this, chooser, done = std::move(done)](int response) {
        std::optional<std::filesystem::path> folder;
        if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) {
            if (auto file = chooser->get_file()) {
                auto path = file->get_path();
                if (!path.empty()) folder = std::filesystem::path(path);
            }
        }
        chooser->hide();
        if (chooser_ == chooser) chooser_.reset();
        done(folder);
    });
    chooser_->show();
}

} // namespace tarnwick
