#pragma once
#include "TarnwickCore/Inspection/PageInspectionModels.h"

#include <gtkmm/box.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The texts the panel shows for a snapshot: five metric chips and three short lists. Worked
// out from the snapshot's counts and the first three matches of each list, so a page with ten
// thousand links costs a count, not ten thousand rows.
struct PageInspectionPanelContent {
    struct Metric {
        std::string label;
        std::string value;
        friend bool operator==(const Metric&, const Metric&) = default;
    };
    struct List {
        std::string title;
        std::vector<std::string> values;
        friend bool operator==(const List&, const List&) = default;
    };
    std::array<Metric, 5> metrics;
    std::array<List, 3> lists;

    static PageInspectionPanelContent from(const PageInspectionSnapshot& snapshot);
};

// The strip under the preview that shows the last page snapshot: a title bar with a badge and
// a progress indicator, then the error of the last request, or the snapshot's counts and
// three short lists, or a waiting caption. No state and no actions of its own.
class PageInspectionPanel : public Gtk::Box {
public:
    PageInspectionPanel();

    void show(const PageInspectionSnapshot* snapshot, bool isLoading, const std::optional<std::u16string>& errorMessage);
    // The same when the snapshot is the one shown last: only the progress and the body change.
    void showStatus(bool hasSnapshot, bool isLoading, const std::optional<std::u16string>& errorMessage);

    // Which body shows: "error", "snapshot" or "waiting".
    std::string visibleBody() const { return body_.get_visible_child_name(); }
    bool showsProgress() const { return spinner_.get_visible(); }
    const Gtk::Label& errorLabel() const { return error_; }
    // The chips as "label value" and the lists' lines, as shown.
    std::vector<std::string> metricTexts() const;
    std::vector<std::vector<std::string>> listTexts() const;
    Gtk::FlowBox& metricGrid() { return metrics_; }

private:
    struct ListView {
        Gtk::Box box{Gtk::Orientation::VERTICAL, 3};
        Gtk::Label title;
        std::array<Gtk::Label, 3> lines;
        Gtk::Label none{"None"};
    };

    Gtk::Box titleBar_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Spinner spinner_;
    Gtk::Stack body_;
    Gtk::Label error_;
    Gtk::Label waiting_{"Collecting snapshot..."};
    Gtk::Box snapshotBox_{Gtk::Orientation::VERTICAL, 8};
    Gtk::FlowBox metrics_;
    std::array<Gtk::Label, 5> metricLabels_;
    std::array<Gtk::Label, 5> metricValues_;
    Gtk::Box listsRow_{Gtk::Orientation::HORIZONTAL, 18};
    std::array<ListView, 3> lists_;
};

} // namespace tarnwick
