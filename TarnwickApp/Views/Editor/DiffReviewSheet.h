#pragma once
#include "TarnwickApp/Kit/SheetScaffold.h"
#include "TarnwickCore/Site/EditableDocument.h"
#include "TarnwickCore/Site/UnifiedDiff.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace tarnwick {

// The modal sheet that shows how the page differs from the text it had when it was opened, with
// "Close" and "Revert Page". The diff is selectable and never wraps: long lines scroll sideways.
// The diff is made on a worker thread while the sheet shows "Comparing…"; closing the sheet
// abandons it.
class DiffReviewSheet : public Gtk::Window {
public:
    DiffReviewSheet(const EditableDocument& document, UnifiedDiff::Work work, std::function<void()> revertAction);
    ~DiffReviewSheet() override;

    // Whether the diff is still being made.
    bool isComparing() const { return comparing_; }
    std::u16string shownText() const;
    Gtk::Spinner& comparingSpinner() { return spinner_; }
    Gtk::Label& comparingLabel() { return comparingLabel_; }
    Gtk::Button& closeButton() { return closeButton_; }
    Gtk::Button& revertButton() { return revertButton_; }
    Gtk::ScrolledWindow& scroller() { return scroller_; }
    Gtk::TextView& diffView() { return diffView_; }

private:
    void start(UnifiedDiff::Work work);
    void showDiff(std::string diffText);
    bool fillStep();

    std::function<void()> revertAction_;
    std::stop_source stop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool comparing_ = true;
    std::string pending_;  // the diff's text, put into the view a piece at a time
    size_t pendingAt_ = 0;
    sigc::connection fill_;
    SheetScaffold scaffold_;
    Gtk::Stack body_;
    Gtk::Box comparingBox_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Spinner spinner_;
    Gtk::Label comparingLabel_{"Comparing…"};
    Gtk::ScrolledWindow scroller_;
    Gtk::TextView diffView_;
    Gtk::Button closeButton_{"Close"};
    Gtk::Button revertButton_;
};

} // namespace tarnwick
