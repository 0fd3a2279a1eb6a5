#pragma once
#include "TarnwickCore/Site/EditableDocument.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <functional>
#include <string>

namespace tarnwick {

// The modal sheet that shows how the page differs from the text it had when it was opened, with
// "Close" and "Revert Page". The diff is selectable and never wraps: long lines scroll sideways.
class DiffReviewSheet : public Gtk::Window {
public:
    DiffReviewSheet(const EditableDocument& document, const std::u16string& diffText, std::function<void()> revertAction);

    std::u16string shownText() const;
    Gtk::Button& closeButton() { return closeButton_; }
    Gtk::Button& revertButton() { return revertButton_; }
    Gtk::ScrolledWindow& scroller() { return scroller_; }
    Gtk::TextView& diffView() { return diffView_; }

private:
    std::function<void()> revertAction_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box header_{Gtk::Orientation::VERTICAL, 2};
    Gtk::Label title_{"Review Diff"};
    Gtk::Label path_;
    Gtk::ScrolledWindow scroller_;
    Gtk::TextView diffView_;
    Gtk::Box footer_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Button closeButton_{"Close"};
    Gtk::Button revertButton_;
};

} // namespace tarnwick
