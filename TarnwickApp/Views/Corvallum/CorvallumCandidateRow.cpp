/*
 * Builds and rebinds one candidate row. The constructor lays out the select button (kind symbol,
 * label, reason, hidden and confidence chips) beside the highlight and hide buttons, and forwards
 * their clicks to the row's callbacks, each only when it is set. `show` then fills that fixed
 * widget tree from a candidate and its hidden and highlighted marks, so a recycled row serves
 * another candidate without being rebuilt. The confidence chip's CSS class and each button's
 * accessible title are kept in members, so a rebind changes them only when they differ.
 */
#include "TarnwickApp/Views/Corvallum/CorvallumCandidateRow.h"

#include "TarnwickApp/Kit/PreviewPaneStyle.h"
#include "TarnwickApp/Kit/SymbolIcons.h"
#include "TarnwickApp/Kit/Tooltip.h"
#include "TarnwickCore/Text/UTF8.h"

namespace tarnwick {

// Each kind maps to a symbol name that SymbolIcons::iconName turns into an icon. The return after
// the switch covers a value outside the enumerators and gives the same symbol as unknown.
std::string_view systemImageName(CorvallumCandidateKind kind) {
    switch (kind) {
    case CorvallumCandidateKind::text: return "text.alignleft";
    case CorvallumCandidateKind::link: return "link";
    case CorvallumCandidateKind::image: return "photo";
    case CorvallumCandidateKind::button: return "rectangle.and.hand.point.up.left";
    case CorvallumCandidateKind::formLabel: return "tag";
    case CorvallumCandidateKind::heading: return "textformat.size";
    case CorvallumCandidateKind::section: return "rectangle.3.group";
    case CorvallumCandidateKind::listItem: return "list.bullet";
    case CorvallumCandidateKind::navItem: return "list.dash";
    case CorvallumCandidateKind::container: return "square.dashed";
    case CorvallumCandidateKind::styleAttribute: return "paintbrush";
    case CorvallumCandidateKind::classAttribute: return "number";
    case CorvallumCandidateKind::unknown: return "questionmark.square";
    }
    return "questionmark.square";
}

namespace {

struct ConfidenceChip {
    const char* text;
    const char* cssClass;
};

// Each confidence level gives a chip text and one colour class. A value outside the enumerators
// falls back to the External chip.
ConfidenceChip chipFor(CorvallumConfidence confidence) {
    switch (confidence) {
    case CorvallumConfidence::editableSource: return {"Source", "tarnwick-chip-green"};
    case CorvallumConfidence::editableAttribute: return {"Attribute", "tarnwick-chip-blue"};
    case CorvallumConfidence::container: return {"Container", "tarnwick-chip-orange"};
    case CorvallumConfidence::renderedOnly: return {"Rendered", "tarnwick-chip-plain"};
    case CorvallumConfidence::generatedOrExternal: return {"External", "tarnwick-chip-pink"};
    }
    return {"External", "tarnwick-chip-pink"};
}

// Icon and tooltip are set on every call, but the accessible label changes only when the title
// does. `title` is the row's stored copy, so it is also what highlightTitle() and hideTitle()
// return.
void setFace(Gtk::Button& button, std::string& title, const char* newTitle, const char* symbol, const char* tooltip) {
    button.set_icon_name(SymbolIcons::iconName(symbol));
    setTooltip(button, tooltip);
    if (title != newTitle) {
        title = newTitle;
        gtk_accessible_update_property(GTK_ACCESSIBLE(button.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(), -1);
    }
}

} // namespace

CorvallumCandidateRow::CorvallumCandidateRow() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8) {
    ensurePreviewPaneStyle();
    add_css_class("tarnwick-candidate-row");

    // A fixed 18-pixel width keeps the text column aligned whichever symbol a kind shows; -1
    // leaves the height natural.
    kindImage_.set_size_request(18, -1);
    kindImage_.set_valign(Gtk::Align::START);
    kindImage_.add_css_class("tarnwick-secondary");
    label_.add_css_class("monospace");
    label_.set_xalign(0);
    label_.set_single_line_mode(true);
    // A middle ellipsis keeps both ends of a long label visible on its single line.
    label_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    reason_.add_css_class("caption");
    reason_.add_css_class("tarnwick-secondary");
    reason_.set_xalign(0);
    reason_.set_wrap(true);
    reason_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // At most three wrapped lines, then an end ellipsis; the full reason stays reachable through
    // the tooltip set in show.
    reason_.set_lines(3);
    reason_.set_ellipsize(Pango::EllipsizeMode::END);
    texts_.append(label_);
    texts_.append(reason_);
    texts_.set_hexpand(true);
    for (auto* chip : {&hiddenChip_, &confidenceChip_}) {
        chip->add_css_class("caption");
        chip->add_css_class("tarnwick-chip");
        chip->set_valign(Gtk::Align::START);
    }
    hiddenChip_.add_css_class("tarnwick-chip-secondary");
    chips_.set_valign(Gtk::Align::START);
    chips_.append(hiddenChip_);
    chips_.append(confidenceChip_);
    content_.append(kindImage_);
    content_.append(texts_);
    content_.append(chips_);

    select_.set_child(content_);
    select_.add_css_class("flat");
    select_.add_css_class("tarnwick-candidate-select");
    select_.set_hexpand(true);
    // The callbacks are read at click time, so they can be assigned after the row is built.
    select_.signal_clicked().connect([this] {
        if (onSelect) onSelect();
    });
    for (auto* button : {&highlight_, &hide_}) {
        button->add_css_class("flat");
        button->set_valign(Gtk::Align::CENTER);
    }
    highlight_.signal_clicked().connect([this] {
        if (onToggleHighlight) onToggleHighlight();
    });
    hide_.signal_clicked().connect([this] {
        if (onToggleHidden) onToggleHidden();
    });
    append(select_);
    append(highlight_);
    append(hide_);
}

void CorvallumCandidateRow::show(const CorvallumCandidate& candidate, bool isHidden, bool isHighlighted) {
    // A candidate with a pseudo-element counts as a generated CSS layer, which changes only the
    // buttons' wording below. `dom` is dereferenced unchecked, so every candidate shown must carry
    // one.
    const bool generated = candidate.dom->pseudoElement.has_value();
    kindImage_.set_from_icon_name(SymbolIcons::iconName(systemImageName(candidate.kind)));
    label_.set_text(u8(candidate.label));
    const std::string reason = u8(candidate.reason);
    reason_.set_text(reason);
    setTooltip(reason_, reason);

    hiddenChip_.set_visible(isHidden);
    const auto chip = chipFor(candidate.confidence);
    confidenceChip_.set_text(chip.text);
    // A class is swapped only when it differs, so colours never stack on a recycled row. For
    // example, a row bound to Source and then to Rendered drops tarnwick-chip-green before it adds
    // tarnwick-chip-plain. The empty check covers the first bind.
    if (confidenceClass_ != chip.cssClass) {
        if (!confidenceClass_.empty()) confidenceChip_.remove_css_class(confidenceClass_);
        confidenceClass_ = chip.cssClass;
        confidenceChip_.add_css_class(confidenceClass_);
    }

    // Selecting is enabled only for confidences that supportsJumpToSource accepts.
    select_.set_sensitive(supportsJumpToSource(candidate.confidence));

    if (isHighlighted) {
        setFace(highlight_, highlightTitle_, "Clear Highlight", "highlighter", "Clear preview highlight");
    } else {
        setFace(highlight_, highlightTitle_, "Highlight Boundary", "viewfinder.circle",
                generated ? "Highlight this generated CSS layer in the preview" : "Highlight this element in the preview");
    }
    // A hidden element cannot be highlighted, so the highlight button is disabled while the hide
    // button offers to show the element again.
    highlight_.set_sensitive(!isHidden);
    if (isHidden) {
        setFace(hide_, hideTitle_, generated ? "Show Generated Layer" : "Show Element", "eye",
                generated ? "Show this generated CSS layer in the preview" : "Show this element in the preview");
    } else {
        setFace(hide_, hideTitle_, generated ? "Hide Generated Layer" : "Hide Element", "eye.slash",
                generated ? "Hide this generated CSS layer in the preview" : "Hide this element in the preview");
    }

    // isHighlightedRow() reads this class back.
    if (isHighlighted) add_css_class("highlighted");
    else remove_css_class("highlighted");
}

} // namespace tarnwick
