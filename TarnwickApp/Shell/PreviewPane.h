#pragma once
#include "TarnwickApp/Preview/WebPreviewView.h"
#include "TarnwickCore/Site/EditableDocument.h"
#include "TarnwickCore/Site/PreviewTarget.h"
#include "TarnwickCore/Text/UUID.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/togglebutton.h>

#include <functional>
#include <optional>

namespace tarnwick {

class SiteMap;

// The preview column of the editor and preview split: a header with the Corvallum toggle, the
// live web preview, and the "Waiting for markup" card over an empty page. It holds no model
// state: the container hands it plain values and callbacks that end in store operations.
class PreviewPane : public Gtk::Box {
public:
    struct Inputs {
        std::optional<EditableDocument> document;
        PreviewTarget previewTarget = PreviewTarget::unavailable(u"Select a page to preview.");
        const SiteMap* siteMap = nullptr;
        UUID reloadToken;
        std::function<bool(const std::u16string&)> onNavigateToPage;
        bool corvallumEnabled = false;
        bool isPageEmpty = false;
        std::function<void()> onToggleCorvallum;
    };

    PreviewPane();
    void update(Inputs inputs);

    WebPreviewView& webPreview() { return preview_; }
    bool showsEmptyState() const { return emptyState_.get_visible(); }

private:
    Inputs inputs_;
    bool updating_ = false;
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::ToggleButton corvallum_;
    Gtk::Overlay area_;
    WebPreviewView preview_;
    Gtk::Box emptyState_{Gtk::Orientation::VERTICAL, 10};
};

} // namespace tarnwick
