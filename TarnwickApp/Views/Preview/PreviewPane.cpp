#include "TarnwickApp/Views/Preview/PreviewPane.h"

#include "TarnwickApp/Kit/Tooltip.h"
#include "TarnwickApp/Views/Corvallum/CorvallumCandidateWindowView.h"
#include "TarnwickApp/Kit/PreviewPaneStyle.h"
#include "TarnwickApp/Kit/EmptyState.h"
#include "TarnwickApp/Kit/SymbolIcons.h"
#include "TarnwickApp/Kit/WidthCappedLabel.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"

#include <glibmm/main.h>
#include <gtkmm/image.h>

#include <algorithm>

namespace tarnwick {

namespace {

// A page that loads within this shows without the loading sign flashing up first.
constexpr unsigned loadingSignDelayMilliseconds = 300;

// The width a label's text takes on one line, whether the label shows or not (a hidden widget
// measures as nothing).
int textWidth(const Gtk::Label& label) {
    auto layout = const_cast<Gtk::Label&>(label).create_pango_layout(label.get_text());
    int width = 0, height = 0;
    layout->get_size(width, height);
    return (width + PANGO_SCALE - 1) / PANGO_SCALE;
}

// The row's dev-server status, when one shows.
WidthCappedLabel* findStatus(const Gtk::Widget& widget) {
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (!child->get_visible()) continue;
        if (auto* label = dynamic_cast<WidthCappedLabel*>(const_cast<Gtk::Widget*>(child))) return label;
        if (auto* found = findStatus(*child)) return found;
    }
    return nullptr;
}

void collectCommandTitles(const Gtk::Widget& widget, bool atRow, bool nested,
                          std::vector<PreviewPaneHeader::Title>& titles) {
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        auto* label = dynamic_cast<Gtk::Label*>(const_cast<Gtk::Widget*>(child));
        if (label && label->has_css_class(PreviewPaneHeader::commandTitleClass)) {
            auto* face = dynamic_cast<Gtk::Box*>(label->get_parent());
            titles.push_back({label, textWidth(*label) + (face ? face->get_spacing() : 0), nested});
            continue;
        }
        // Titles of commands that are not shown take no room either way.
        if (!child->get_visible()) continue;
        // A button straight in the row is one of the pane's commands; anything deeper belongs
        // to a group of controls in the row (the dev-server controls).
        collectCommandTitles(*child, false, atRow ? !dynamic_cast<const Gtk::Button*>(child) : nested, titles);
    }
}

} // namespace

PreviewPaneHeader::PreviewPaneHeader() {
    row_.set_parent(*this);
}

PreviewPaneHeader::~PreviewPaneHeader() { row_.unparent(); }

PreviewPaneHeader::Widths PreviewPaneHeader::widths(std::vector<Title>& titles) const {
    titles.clear();
    collectCommandTitles(row_, true, false, titles);
    int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
    row_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
    // Take out the titles that show now, to get the row with symbols only, whatever shows.
    for (const auto& title : titles) {
        if (!title.label->get_visible()) continue;
        auto* face = dynamic_cast<Gtk::Box*>(title.label->get_parent());
        const int spacing = face ? face->get_spacing() : 0;
        int titleMinimum = 0, titleNatural = 0;
        title.label->measure(Gtk::Orientation::HORIZONTAL, -1, titleMinimum, titleNatural, minimumBaseline,
                             naturalBaseline);
        minimum -= titleMinimum + spacing;
        natural -= titleNatural + spacing;
    }
    return {minimum, std::max(natural, minimum)};
}

Gtk::SizeRequestMode PreviewPaneHeader::get_request_mode_vfunc() const { return row_.get_request_mode(); }

void PreviewPaneHeader::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                      int& minimumBaseline, int& naturalBaseline) const {
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        std::vector<Title> titles;
        const auto measured = widths(titles);
        // The status's reserve is room lent from this width, not a need of the row's.
        const auto* status = findStatus(row_);
        minimum = measured.symbolsOnlyMinimum - (status ? status->reserveExcess() : 0);
        natural = measured.symbolsOnlyNatural;
        for (const auto& title : titles) natural += title.width;
        minimumBaseline = naturalBaseline = -1;
        return;
    }
    row_.measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
}

void PreviewPaneHeader::setYieldingTexts(std::initializer_list<Gtk::Label*> labels) {
    yielding_.clear();
    for (auto* label : labels) yielding_.push_back({label, label->get_visible()});
    queue_resize();
}

void PreviewPaneHeader::setTextWanted(Gtk::Label& label, bool wanted) {
    for (auto& text : yielding_) {
        if (text.label != &label || text.wanted == wanted) continue;
        text.wanted = wanted;
        // Shown at once, and hidden again on the next allocation should there be no room.
        label.set_visible(wanted);
        queue_resize();
    }
}

void PreviewPaneHeader::size_allocate_vfunc(int width, int height, int baseline) {
    // The widths come from the text, not from what shows, so the same width always gives the
    // same choice. The pane's own commands give up their titles first; then the texts that
    // yield hide, in their order; then the dev-server buttons give up their titles; what is
    // still too wide is the status's to shorten.
    std::vector<Title> titles;
    int needed = widths(titles).symbolsOnlyNatural;
    for (const auto& title : titles) needed += title.width;
    struct Text {
        YieldingText* text;
        int width;
        bool show;
    };
    std::vector<Text> texts;
    for (auto& text : yielding_) {
        auto* box = dynamic_cast<Gtk::Box*>(text.label->get_parent());
        const int room = textWidth(*text.label) + (box ? box->get_spacing() : 0);
        // Counted as shown, whether it shows now or not.
        if (text.label->get_visible()) needed -= room;
        if (!text.wanted) continue;
        needed += room;
        texts.push_back({&text, room, true});
    }
    // A lone dev-server action (Install, Start) is what the user is asked to do: it keeps its
    // title even before the status keeps its whole text, though not at the cost of the status's
    // shorter form, which still names the state (and the port). Restart and Stop give theirs up
    // before the status is shortened at all.
    auto* status = findStatus(row_);
    const bool loneAction = std::ranges::count_if(titles, [](const Title& title) { return title.nested; }) == 1;
    int statusGiveWay = 0;
    if (loneAction && status) {
        int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
        status->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
        statusGiveWay = std::max(natural - std::max(minimum - status->reserveExcess(), status->compactWidth()), 0);
    }
    bool dropped[2] = {false, false};
    if (width < needed) {
        dropped[false] = true;
        for (const auto& title : titles)
            if (!title.nested) needed -= title.width;
    }
    for (auto& text : texts) {
        if (width >= needed) break;
        text.show = false;
        needed -= text.width;
    }
    // A wide text hidden may leave room for a narrower one hidden before it.
    for (auto text = texts.rbegin(); text != texts.rend(); ++text) {
        if (text->show || needed + text->width > width) continue;
        text->show = true;
        needed += text->width;
    }
    if (width < needed - statusGiveWay) dropped[true] = true;
    for (const auto& title : titles) {
        const bool show = !dropped[title.nested];
        if (title.label->get_visible() != show) title.label->set_visible(show);
    }
    for (const auto& text : texts)
        if (text.text->label->get_visible() != text.show) text.text->label->set_visible(text.show);
    reserveStatusRoom(width);
    row_.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

void PreviewPaneHeader::reserveStatusRoom(int width) {
    auto* status = findStatus(row_);
    if (!status) return;
    // The row at its narrowest without the reserve, and the status's whole text: the status
    // gets what is left, up to all it wants.
    int rowMinimum = 0, rowNatural = 0, statusMinimum = 0, statusNatural = 0, b1 = -1, b2 = -1;
    row_.measure(Gtk::Orientation::HORIZONTAL, -1, rowMinimum, rowNatural, b1, b2);
    status->measure(Gtk::Orientation::HORIZONTAL, -1, statusMinimum, statusNatural, b1, b2);
    const int others = rowMinimum - statusMinimum;
    status->setReserve(std::clamp(width - others, 0, statusNatural));
}

PreviewPane::PreviewPane(WorkspaceStore& store) : Gtk::Box(Gtk::Orientation::VERTICAL, 0), store_(store) {
    ensurePreviewPaneStyle();
    add_css_class("tarnwick-preview-pane");

    // Header: title and frontend caption, the slot for the dev-server controls, the commands.
    auto* title = makeSymbolLabel("WebKit Preview", "safari");
    title->add_css_class("heading");
    // Once the commands show only their symbols, the caption and then the title give way, whole
    // (the header hides them); cut is only what a single frame may show while it decides.
    auto* titleText = dynamic_cast<Gtk::Label*>(title->get_last_child());
    titleText->set_ellipsize(Pango::EllipsizeMode::END);
    setTooltip(*title, "WebKit Preview");
    frontendCaption_.add_css_class("caption");
    frontendCaption_.add_css_class("tarnwick-secondary");
    frontendCaption_.set_ellipsize(Pango::EllipsizeMode::END);
    frontendCaption_.set_visible(false);
    // Title and caption lead; the free space follows them (no spacer widget, so no extra gap).
    auto* leading = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    leading->append(*title);
    leading->append(frontendCaption_);
    leading->set_hexpand(true);
    header_.setYieldingTexts({&frontendCaption_, titleText});
    auto& row = header_.row();
    row.append(*leading);
    frontendControls_.set_valign(Gtk::Align::CENTER);
    frontendControls_.set_visible(false);
    row.append(frontendControls_);

    auto command = [](const std::string& text, const std::string& symbol) {
        auto* face = makeSymbolLabel(text, symbol);
        face->set_spacing(4);
        if (auto* label = dynamic_cast<Gtk::Label*>(face->get_last_child()))
            label->add_css_class(PreviewPaneHeader::commandTitleClass);
        return face;
    };
    pageSnapshot_.set_child(*command("Page Snapshot", "doc.viewfinder"));
    setTooltip(pageSnapshot_, "Collect a native WebKit DOM and CSSOM snapshot");
    pageSnapshot_.signal_clicked().connect([this] {
        if (inputs_.onRequestPageInspectionSnapshot) inputs_.onRequestPageInspectionSnapshot();
    });
    fenceVisibleArea_.set_child(*command("Fence Visible Area", "rectangle.dashed"));
    setTooltip(fenceVisibleArea_, "Run Corvallum over the entire visible area (no drag required)");
    fenceVisibleArea_.set_sensitive(false);
    fenceVisibleArea_.signal_clicked().connect([this] {
        if (inputs_.onRequestVisibleAreaFence) inputs_.onRequestVisibleAreaFence();
    });
    corvallum_.set_child(*command("Corvallum", "viewfinder"));
    setTooltip(corvallum_, "Drag a rectangle over the preview to map it back to source");
    corvallum_.add_css_class("tarnwick-mode-toggle");
    corvallum_.signal_toggled().connect([this] {
        if (updating_) return;
        // The toggle shows the store's mode, not what the click asked for: put it back and
        // let the next update bring the new mode.
        updating_ = true;
        corvallum_.set_active(inputs_.corvallumEnabled);
        updating_ = false;
        if (inputs_.onToggleCorvallum) inputs_.onToggleCorvallum();
    });
    for (auto* button : {&pageSnapshot_, &fenceVisibleArea_}) button->set_valign(Gtk::Align::CENTER);
    corvallum_.set_valign(Gtk::Align::CENTER);
    row.append(pageSnapshot_);
    row.append(fenceVisibleArea_);
    row.append(corvallum_);
    // Small controls, so a narrow column keeps more of the title in view.
    row.add_css_class("tarnwick-preview-header");
    header_.set_margin_start(14);
    header_.set_margin_end(14);
    header_.set_margin_top(10);
    header_.set_margin_bottom(10);
    append(header_);
    // Says why the editor and the preview show different pages, while they do.
    uneditableLine_.set_margin_start(14);
    uneditableLine_.set_margin_end(14);
    uneditableLine_.set_margin_bottom(8);
    uneditableLine_.label().set_wrap(true);
    uneditableLine_.label().set_xalign(0);
    uneditableLine_.setMessage(std::nullopt);
    append(uneditableLine_);
    append(frontendNotice_);

    // The preview, with the empty-page card over it.
    preview_.set_hexpand(true);
    preview_.set_vexpand(true);
    area_.set_child(preview_);
    EmptyState::Look look;
    look.messageClasses = {"caption", "tarnwick-secondary"};
    look.messageWidthChars = 40;
    EmptyState::fill(emptyState_, look, "safari", "Waiting for markup",
                     "Add HTML on the left to bring this page to life in WebKit.");
    emptyState_.add_css_class("tarnwick-preview-empty-card");
    emptyState_.set_halign(Gtk::Align::CENTER);
    emptyState_.set_valign(Gtk::Align::CENTER);
    // Clicks, scrolling and drags reach the preview under the card.
    emptyState_.set_can_target(false);
    emptyState_.set_visible(false);
    area_.add_overlay(emptyState_);
    // While another page loads, the page before stays in view until the new one is drawn: a
    // small sign over the top of the preview says so, and lets clicks through.
    auto* sign = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    sign->add_css_class("tarnwick-preview-loading");
    auto* symbol = Gtk::make_managed<Gtk::Image>();
    symbol->set_from_icon_name(SymbolIcons::iconName("arrow.clockwise"));
    sign->append(*symbol);
    loadingLabel_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    loadingLabel_.set_max_width_chars(40);
    sign->append(loadingLabel_);
    loadingSign_.set_child(*sign);
    loadingSign_.set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
    loadingSign_.set_halign(Gtk::Align::CENTER);
    loadingSign_.set_valign(Gtk::Align::START);
    loadingSign_.set_margin_top(12);
    loadingSign_.set_can_target(false);
    loadingSign_.set_reveal_child(false);
    area_.add_overlay(loadingSign_);
    preview_.onLoadsNewTargetChanged = [this] { showLoadingSign(); };
    area_.set_vexpand(true);
    append(area_);

    // The inspection panel and the candidate rail lie over the bottom of the preview rather than
    // beside it: the web view keeps its size when they open, so a page laid out by its viewport's
    // height does not reflow and the element just fenced stays exactly where it was drawn (it may
    // be covered by the rail; the rail is as tall as the user drags it).
    bottomSections_.set_valign(Gtk::Align::END);
    bottomSections_.set_halign(Gtk::Align::FILL);
    bottomSections_.add_css_class("tarnwick-preview-bottom-sections");
    area_.add_overlay(bottomSections_);
    // Where the rail would hide what was just fenced at the foot of a page that does not scroll,
    // it hangs from the top instead.
    topSections_.set_valign(Gtk::Align::START);
    topSections_.set_halign(Gtk::Align::FILL);
    topSections_.add_css_class("tarnwick-preview-bottom-sections");
    area_.add_overlay(topSections_);

    // Page inspection, 190 high.
    inspectionSection_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    inspection_.set_size_request(-1, 190);
    inspection_.set_vexpand(false);
    inspectionSection_.append(inspection_);
    inspectionSection_.set_visible(false);
    bottomSections_.append(inspectionSection_);

    // Corvallum candidates under their resize handle.
    candidateSection_.append(candidateDivider_);
    resizeHandle_.height = [this] { return candidateRailHeight_; };
    resizeHandle_.onHeightChanged = [this](double height) { setCandidateRailHeight(height); };
    candidateSection_.append(resizeHandle_);
    rail_.set_vexpand(false);
    rail_.onSelectCandidate = [this](const CorvallumCandidate& candidate) {
        if (inputs_.onSelectCandidate) inputs_.onSelectCandidate(candidate);
    };
    rail_.onToggleCandidateHidden = [this](const CorvallumCandidate& candidate) {
        if (inputs_.onToggleCandidateHidden) inputs_.onToggleCandidateHidden(candidate);
    };
    rail_.onHighlightCandidate = [this](const CorvallumCandidate& candidate) {
        if (inputs_.onHighlightCandidate) inputs_.onHighlightCandidate(candidate);
    };
    rail_.onPopOut = [this] { openCandidateWindow(); };
    candidateSection_.append(rail_);
    candidateSection_.set_visible(false);
    setCandidateRailHeight(candidateRailHeight_);
    bottomSections_.append(candidateSection_);

    // The rail and the panel follow their stores, like the candidates window.
    auto& corvallum = store_.corvallumStore();
    storeConnections_.push_back(corvallum.signal_result_changed().connect([this] { showCandidates(); }));
    storeConnections_.push_back(corvallum.signal_previewDirective_changed().connect(
        [this] { rail_.showDirective(store_.corvallumStore().previewDirective()); }));
    auto& inspection = store_.pageInspectionStore();
    storeConnections_.push_back(inspection.signal_snapshot_changed().connect([this] { showInspection(true); }));
    for (auto* signal : {&inspection.signal_isLoading_changed(), &inspection.signal_errorMessage_changed()})
        storeConnections_.push_back(signal->connect([this] { showInspection(false); }));
    showCandidates();
    showInspection(true);
}

PreviewPane::~PreviewPane() {
    alive_.reset();
    for (auto& connection : storeConnections_) connection.disconnect();
    loadingSignDelay_.disconnect();
    preview_.onLoadsNewTargetChanged = nullptr;
    // The window's view calls back into this pane: it goes first.
    if (candidateWindow_) candidateWindow_->destroy();
    candidateWindow_.reset();
}

void PreviewPane::setCandidateRailHeight(double height) {
    candidateRailHeight_ = height;
    rail_.set_size_request(-1, static_cast<int>(height));
}

void PreviewPane::update(Inputs inputs) {
    inputs_ = std::move(inputs);

    header_.setTextWanted(frontendCaption_, store_.frontendProject().has_value());
    frontendControls_.set_visible(frontendControls_.get_first_child() != nullptr);
    fenceVisibleArea_.set_sensitive(inputs_.corvallumEnabled);
    updating_ = true;
    corvallum_.set_active(inputs_.corvallumEnabled);
    updating_ = false;
    emptyState_.set_visible(inputs_.isPageEmpty);
    if (const auto* page = inputs_.previewTarget.asStaticPage()) {
        loadingLabel_.set_text("Loading " + u8(page->pageID) + "\u2026");
    } else if (inputs_.previewTarget.asFrontendServer()) {
        loadingLabel_.set_text("Loading the dev server\u2019s page\u2026");
    } else {
        loadingLabel_.set_text("Loading\u2026");
    }

    preview_.update({
        .previewTarget = inputs_.previewTarget,
        .siteMap = inputs_.siteMap,
        .currentDocumentID = inputs_.document ? std::optional(inputs_.document->relativePath()) : std::nullopt,
        .reloadToken = inputs_.reloadToken,
        .onNavigateToPage = inputs_.onNavigateToPage,
        .onListPage = inputs_.onListPage,
        .onShowsUneditablePage = [this](const std::optional<std::u16string>& path) { showUneditablePage(path); },
        .onLoadRefused = inputs_.onLoadRefused,
        .corvallumEnabled = inputs_.corvallumEnabled,
        .corvallumVisibleAreaToken = inputs_.corvallumVisibleAreaToken,
        .corvallumPreviewDirective = store_.corvallumStore().previewDirective(),
        .onPreviewScrolled = inputs_.onPreviewScrolled,
        .onCorvallumRecords = inputs_.onCorvallumRecords,
        .corvallumSourceText = inputs_.corvallumSourceText,
        .pageInspectionRequestToken = inputs_.pageInspectionRequestToken,
        .onPageInspectionSnapshot = inputs_.onPageInspectionSnapshot,
        .onPageInspectionError = inputs_.onPageInspectionError,
    });
}

void PreviewPane::showUneditablePage(const std::optional<std::u16string>& relativePath) {
    if (!relativePath) {
        uneditableLine_.setMessage(std::nullopt);
        return;
    }
    std::string message = "\u201C" + u8(*relativePath) + "\u201D can\u2019t be edited here";
    if (inputs_.document) message += ": the editor stays on \u201C" + u8(inputs_.document->relativePath()) + "\u201D";
    uneditableLine_.setMessage(message + ".");
}

void PreviewPane::showLoadingSign() {
    loadingSignDelay_.disconnect();
    if (!preview_.loadsNewTarget()) {
        loadingSign_.set_reveal_child(false);
        return;
    }
    if (loadingSign_.get_reveal_child()) return;
    loadingSignDelay_ = Glib::signal_timeout().connect(
        [this] {
            loadingSign_.set_reveal_child(true);
            return false;
        },
        loadingSignDelayMilliseconds);
}

void PreviewPane::showCandidates() {
    const auto& corvallum = store_.corvallumStore();
    const auto& result = corvallum.result();
    candidateSection_.set_visible(result.has_value());
    if (!result) {
        placedFor_.reset();
        return;
    }
    rail_.show(*result, corvallum.previewDirective());
    if (placedFor_ != result->selection) placeCandidates(result->selection);
}

bool PreviewPane::candidatesGoOnTop(double areaHeight, double bottomTaken, double candidatesHeight, double fenceTop,
                                    double fenceBottom) {
    auto covered = [&](double top, double bottom) {
        return std::max(0.0, std::min(bottom, fenceBottom) - std::max(top, fenceTop));
    };
    const double foot = areaHeight - bottomTaken;
    return covered(0, candidatesHeight) < covered(foot - candidatesHeight, foot);
}

void PreviewPane::placeCandidates(const CorvallumSelection& fenced) {
    placedFor_ = fenced;
    std::weak_ptr<bool> alive = alive_;
    preview_.coordinator().currentScrollOffset([this, alive, fenced](PreviewScrollScripts::Offset offset) {
        if (alive.expired()) return;
        const auto& result = store_.corvallumStore().result();
        if (!result || result->selection != fenced) return;
        auto height = [](Gtk::Widget& widget) {
            if (!widget.get_visible()) return 0;
            int minimum = 0, natural = 0, ignored = 0;
            widget.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, ignored, ignored);
            return natural;
        };
        // The page's pixels are the preview's, and it has not scrolled since the fence.
        setCandidatesOnTop(candidatesGoOnTop(area_.get_height(), height(inspectionSection_), height(candidateSection_),
                                             fenced.fence.minY() - offset.y, fenced.fence.maxY() - offset.y));
    });
}

void PreviewPane::setCandidatesOnTop(bool onTop) {
    if (onTop == candidatesOnTop_) return;
    candidatesOnTop_ = onTop;
    (onTop ? bottomSections_ : topSections_).remove(candidateSection_);
    (onTop ? topSections_ : bottomSections_).append(candidateSection_);
    // The handle and the divider stay between the rail and the page.
    if (onTop) {
        candidateSection_.reorder_child_at_start(rail_);
        candidateSection_.reorder_child_after(candidateDivider_, resizeHandle_);
    } else {
        candidateSection_.reorder_child_at_start(resizeHandle_);
        candidateSection_.reorder_child_at_start(candidateDivider_);
    }
    resizeHandle_.setBelowRail(onTop);
}

void PreviewPane::showInspection(bool newSnapshot) {
    const auto& inspection = store_.pageInspectionStore();
    const auto* snapshot = inspection.snapshot() ? &*inspection.snapshot() : nullptr;
    pageSnapshot_.set_sensitive(!inspection.isLoading());
    const bool show = inspection.isLoading() || snapshot || inspection.errorMessage();
    inspectionSection_.set_visible(show);
    if (!show) {
        inspectionListsShown_ = false;
    } else if (newSnapshot || !inspectionListsShown_) {
        inspectionListsShown_ = true;
        inspection_.show(snapshot, inspection.isLoading(), inspection.errorMessage());
    } else {
        inspection_.showStatus(snapshot != nullptr, inspection.isLoading(), inspection.errorMessage());
    }
}

void PreviewPane::openCandidateWindow() {
    if (!candidateWindow_) {
        candidateWindow_ = std::make_unique<Gtk::Window>();
        candidateWindow_->set_title("Corvallum Candidates");
        candidateWindow_->set_default_size(680, 520);
        // Closing only hides it: the next pop-out shows the same window again.
        candidateWindow_->set_hide_on_close(true);
        auto* view = Gtk::make_managed<CorvallumCandidateWindowView>(store_.corvallumStore());
        view->onSelectCandidate = [this](const CorvallumCandidate& candidate) {
            if (inputs_.onSelectCandidate) inputs_.onSelectCandidate(candidate);
        };
        view->onToggleCandidateHidden = [this](const CorvallumCandidate& candidate) {
            if (inputs_.onToggleCandidateHidden) inputs_.onToggleCandidateHidden(candidate);
        };
        view->onHighlightCandidate = [this](const CorvallumCandidate& candidate) {
            if (inputs_.onHighlightCandidate) inputs_.onHighlightCandidate(candidate);
        };
        candidateWindowView_ = view;
        candidateWindow_->set_child(*view);
    }
    // GTK cannot place a window itself on X11; a window transient for the main window is a
    // dialog of it to the window manager, which opens it centred over that window.
    if (auto* parent = dynamic_cast<Gtk::Window*>(get_root()); parent && candidateWindow_->get_transient_for() != parent)
        candidateWindow_->set_transient_for(*parent);
    candidateWindow_->present();
}

} // namespace tarnwick
