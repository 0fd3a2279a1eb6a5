/*
 * Turns a page inspection snapshot into the panel's text and shows it.
 * `PageInspectionPanelContent::from` reduces the snapshot to five metric label/value pairs and
 * three short lists, and `show` writes them into fixed label arrays that the constructor builds
 * once. `showStatus` chooses the stack page first: an error message wins, then a snapshot, and
 * otherwise the waiting page. `metricTexts` and `listTexts` read the labels back, counting only
 * list lines that are visible.
 */
#include "TarnwickApp/Views/Inspection/PageInspectionPanel.h"

#include "TarnwickApp/Kit/PreviewPaneStyle.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtkmm/flowboxchild.h>
#include <gtkmm/separator.h>

namespace tarnwick {

// Each list keeps its first three matching entries, checked before each push, so the loop stops
// once three are held. Non-matching items are skipped without counting: links external, local,
// local, local, local keep the first three local hrefs.
PageInspectionPanelContent PageInspectionPanelContent::from(const PageInspectionSnapshot& snapshot) {
    PageInspectionPanelContent content;
    std::vector<std::string> headings, localLinks, missing;
    for (const auto& heading : snapshot.headings) {
        if (headings.size() == 3) break;
        headings.push_back("H" + std::to_string(heading.level) + " " + u8(heading.text));
    }
    for (const auto& link : snapshot.links) {
        if (localLinks.size() == 3) break;
        if (link.isLocal) localLinks.push_back(u8(link.href));
    }
    for (const auto& image : snapshot.images) {
        if (missing.size() == 3) break;
        if (image.isMissingAlt) missing.push_back(u8(image.src));
    }
    auto number = [](std::int64_t value) { return std::to_string(value); };
    // The order here is the chip order, because `show` writes entry i into the i-th metric label
    // and value. For example, 4 local and 2 external links read "4L / 2E", and 1 image without alt
    // out of 5 reads "1/5".
    content.metrics = {{
        {"Headings", number(snapshot.headingCount())},
        {"Links", number(snapshot.localLinkCount()) + "L / " + number(snapshot.externalLinkCount()) + "E"},
        {"Missing Alt", number(snapshot.missingAltImageCount()) + "/" + number(snapshot.imageCount())},
        {"CSS Rules", number(snapshot.cssRuleCount())},
        {"Sheets", number(snapshot.stylesheetCount())},
    }};
    // The order here matches `lists_`, because `show` pairs content list i with view i.
    content.lists = {{
        {"Headings", std::move(headings)},
        {"Local Links", std::move(localLinks)},
        {"Missing Alt", std::move(missing)},
    }};
    return content;
}

PageInspectionPanel::PageInspectionPanel() : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    ensurePreviewPaneStyle();
    add_css_class("tarnwick-inspection-panel");

    auto* title = Gtk::make_managed<Gtk::Label>("Native Page Snapshot");
    title->add_css_class("heading");
    auto* badge = Gtk::make_managed<Gtk::Label>("WebKit + CSSOM");
    badge->add_css_class("tarnwick-badge");
    badge->set_valign(Gtk::Align::CENTER);
    badge->set_hexpand(true);
    badge->set_halign(Gtk::Align::START);
    titleBar_.append(*title);
    titleBar_.append(*badge);
    titleBar_.append(spinner_);
    spinner_.set_visible(false);
    titleBar_.set_margin_start(14);
    titleBar_.set_margin_end(14);
    titleBar_.set_margin_top(8);
    titleBar_.set_margin_bottom(8);
    append(titleBar_);
    append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));

    error_.add_css_class("caption");
    error_.add_css_class("tarnwick-error-text");
    error_.set_wrap(true);
    error_.set_xalign(0);
    error_.set_valign(Gtk::Align::START);
    error_.set_margin(14);
    body_.add(error_, "error");

    waiting_.add_css_class("caption");
    waiting_.add_css_class("tarnwick-secondary");
    waiting_.set_xalign(0);
    waiting_.set_valign(Gtk::Align::START);
    waiting_.set_margin(14);
    body_.add(waiting_, "waiting");

    // As many chips a row as the width allows, each at least 92 wide.
    metrics_.set_selection_mode(Gtk::SelectionMode::NONE);
    metrics_.set_row_spacing(6);
    metrics_.set_column_spacing(6);
    metrics_.set_homogeneous(false);
    metrics_.set_max_children_per_line(5);
    metrics_.set_min_children_per_line(1);
    metrics_.set_hexpand(true);
    metrics_.set_valign(Gtk::Align::START);
    // The chips are built once, and only their texts change later.
    for (size_t i = 0; i < metricLabels_.size(); ++i) {
        auto* chip = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        chip->add_css_class("tarnwick-metric");
        chip->add_css_class("caption");
        chip->set_size_request(92, -1);
        metricLabels_[i].add_css_class("tarnwick-secondary");
        metricValues_[i].add_css_class("tarnwick-metric-value");
        chip->append(metricLabels_[i]);
        chip->append(metricValues_[i]);
        metrics_.append(*chip);
        // `append` wraps each chip in a flow box child; that wrapper, fetched by index, is what
        // gets the focus and alignment settings.
        if (auto* child = metrics_.get_child_at_index(static_cast<int>(i))) {
            child->set_can_focus(false);
            child->set_halign(Gtk::Align::START);
        }
    }
    listsRow_.set_homogeneous(true);
    listsRow_.set_valign(Gtk::Align::START);
    for (auto& list : lists_) {
        list.box.add_css_class("caption");
        list.box.set_hexpand(true);
        list.title.add_css_class("tarnwick-metric-value");
        list.title.set_xalign(0);
        list.box.append(list.title);
        // The lines start hidden, and `show` reveals only as many as the list has values. The
        // "none" label is appended after them.
        for (auto& line : list.lines) {
            line.set_xalign(0);
            line.set_single_line_mode(true);
            line.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
            line.set_visible(false);
            list.box.append(line);
        }
        list.none.add_css_class("tarnwick-secondary");
        list.none.set_xalign(0);
        list.box.append(list.none);
        listsRow_.append(list.box);
    }
    snapshotBox_.append(metrics_);
    snapshotBox_.append(listsRow_);
    snapshotBox_.set_margin(14);
    snapshotBox_.set_valign(Gtk::Align::START);
    body_.add(snapshotBox_, "snapshot");
    body_.set_vexpand(true);
    // The panel stays on the waiting page until the first `showStatus`.
    body_.set_visible_child("waiting");
    append(body_);
}

void PageInspectionPanel::showStatus(bool hasSnapshot, bool isLoading, const std::optional<std::u16string>& errorMessage) {
    spinner_.set_visible(isLoading);
    spinner_.set_spinning(isLoading);
    // An error hides the snapshot page even when a snapshot exists, while the spinner still
    // follows `isLoading` on its own.
    if (errorMessage) {
        error_.set_text(u8(*errorMessage));
        body_.set_visible_child("error");
    } else {
        body_.set_visible_child(hasSnapshot ? "snapshot" : "waiting");
    }
}

void PageInspectionPanel::show(const PageInspectionSnapshot* snapshot, bool isLoading,
                               const std::optional<std::u16string>& errorMessage) {
    showStatus(snapshot != nullptr, isLoading, errorMessage);
    // With no snapshot, the labels keep the previous snapshot's text; only the visible page
    // changes.
    if (!snapshot) return;
    const auto content = PageInspectionPanelContent::from(*snapshot);
    for (size_t i = 0; i < content.metrics.size(); ++i) {
        metricLabels_[i].set_text(content.metrics[i].label);
        metricValues_[i].set_text(content.metrics[i].value);
    }
    for (size_t i = 0; i < content.lists.size(); ++i) {
        auto& view = lists_[i];
        const auto& list = content.lists[i];
        view.title.set_text(list.title);
        for (size_t j = 0; j < view.lines.size(); ++j) {
            const bool shown = j < list.values.size();
            view.lines[j].set_visible(shown);
            view.lines[j].set_text(shown ? list.values[j] : "");
        }
        view.none.set_visible(list.values.empty());
    }
}

std::vector<std::string> PageInspectionPanel::metricTexts() const {
    std::vector<std::string> texts;
    for (size_t i = 0; i < metricLabels_.size(); ++i) {
        // Each entry is label, space, value, as in "Links 4L / 2E".
        texts.push_back(metricLabels_[i].get_text() + " " + metricValues_[i].get_text());
    }
    return texts;
}

std::vector<std::vector<std::string>> PageInspectionPanel::listTexts() const {
    std::vector<std::vector<std::string>> texts;
    for (const auto& list : lists_) {
        // Each list reads back as its title, then its visible lines, then the "none" text if it
        // shows. An empty list therefore gives the title and the "none" text, and hidden lines
        // left over from a longer earlier list are skipped.
        std::vector<std::string> lines{list.title.get_text()};
        for (const auto& line : list.lines) {
            if (line.get_visible()) lines.push_back(line.get_text());
        }
        if (list.none.get_visible()) lines.push_back(list.none.get_text());
        texts.push_back(std::move(lines));
    }
    return texts;
}

} // namespace tarnwick
