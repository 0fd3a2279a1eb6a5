#pragma once
#include "TarnwickApp/Preview/WebPreviewView.h"
#include "TarnwickCore/Site/SiteMap.h"
#include "TarnwickCore/Text/UUID.h"

#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick {

// A bare window that shows one site folder in the live preview: its index page first, other
// pages as their links are followed. Stands in for the main window while that does not exist.
class PreviewDemoWindow : public Gtk::Window {
public:
    explicit PreviewDemoWindow(const std::filesystem::path& folder);

    WebPreviewView& preview() { return preview_; }

private:
    void refresh();

    std::optional<SiteMap> siteMap_;
    std::u16string scanError_;
    std::optional<std::u16string> selectedPageID_;
    UUID reloadToken_ = UUID::random();

    Gtk::HeaderBar header_;
    Gtk::Label title_;
    Gtk::Button reload_;
    Gtk::ToggleButton fence_;
    WebPreviewView preview_;
};

} // namespace tarnwick
