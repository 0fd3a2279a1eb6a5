#pragma once
#include "TarnwickCore/Corvallum/CorvallumPreviewDirective.h"
#include "TarnwickApp/Views/Corvallum/CandidateRailResizeHandle.h"
#include "TarnwickApp/Views/Corvallum/CorvallumCandidateRail.h"
#include "TarnwickApp/Views/Inspection/PageInspectionPanel.h"
#include "TarnwickApp/Kit/WarningLine.h"
#include "TarnwickApp/Views/Preview/WebPreviewView.h"
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Corvallum/CorvallumRect.h"
#include "TarnwickCore/Corvallum/CorvallumResult.h"
#include "TarnwickCore/Inspection/PageInspectionModels.h"
#include "TarnwickCore/Site/EditableDocument.h"
#include "TarnwickCore/Site/PreviewTarget.h"
#include "TarnwickCore/Text/UUID.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/revealer.h>
#include <gtkmm/separator.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class CorvallumCandidateWindowView;
class SiteMap;
class WorkspaceStore;

// The preview header's one row. When the row's natural width does not fit, what matters least
// gives way first: the pane's own commands (buttons whose title is marked `commandTitleClass`)
// drop their titles and show their symbols only, their tooltips still naming them; then the
// pane's caption and title hide, whole, never cut to a fragment; then the dev-server buttons
// drop their titles (a lone one, Install or Start, only once the status is down to its shorter
// form). The
// dev-server status (a width-capped label in the row) keeps its text whole as long as the rest
// of the row fits at its narrowest, and is cut only after that. The choice is made from
// measured widths on each allocation, so it follows the column as it is dragged and the
// controls as they change.
class PreviewPaneHeader : public Gtk::Widget {
public:
    static constexpr const char* commandTitleClass = "tarnwick-command-title";

    PreviewPaneHeader();
    ~PreviewPaneHeader() override;

    Gtk::Box& row() { return row_; }
    // Texts of the row that show whole or not at all, hidden in this order as room runs short,
    // before the dev-server buttons give up their titles.
    void setYieldingTexts(std::initializer_list<Gtk::Label*> labels);
    // Whether such a text is to show at all; room permitting, it then does.
    void setTextWanted(Gtk::Label& label, bool wanted);

    // A command's title, the room it takes beside its symbol, and whether it sits in a group
    // of controls within the row rather than straight in it.
    struct Title {
        Gtk::Label* label = nullptr;
        int width = 0;
        bool nested = false;
    };

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    struct Widths {
        int symbolsOnlyMinimum = 0;
        int symbolsOnlyNatural = 0;
    };
    // The row's widths with every title hidden, and the titles of the commands that show.
    Widths widths(std::vector<Title>& titles) const;

    // Reserves the status label the room the row leaves it once all else is at its narrowest.
    void reserveStatusRoom(int width);

    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 8};
    struct YieldingText {
        Gtk::Label* label = nullptr;
        bool wanted = true;
    };
    std::vector<YieldingText> yielding_;
};

// The preview column of the editor and preview split: a header with the preview's commands,
// the live web preview with the "Waiting for markup" card over an empty page, the page
// inspection panel and the Corvallum candidate rail with its resize handle; it also opens the
// separate candidates window. It holds no model state. The candidate rail follows the window's
// Corvallum store and the inspection panel its inspection store, as the candidates window does;
// the rest comes from the container as plain values and callbacks that each end in one store
// operation. The store is also read for the frontend caption and the preview's directive.
class PreviewPane : public Gtk::Box {
public:
    struct Inputs {
        std::optional<EditableDocument> document;
        PreviewTarget previewTarget = PreviewTarget::unavailable(u"Select a page to preview.");
        std::shared_ptr<const SiteMap> siteMap = nullptr;
        UUID reloadToken;
        std::function<bool(const std::u16string&)> onNavigateToPage;
        // A link to a page of the folder not listed yet: the window lists and selects it.
        std::function<void(const std::u16string&)> onListPage;
        // A load nothing answered (a dev server not listening yet), with its address.
        std::function<void(const std::string&)> onLoadRefused;
        bool corvallumEnabled = false;
        std::optional<UUID> corvallumVisibleAreaToken;
        std::optional<UUID> pageInspectionRequestToken;
        bool isPageEmpty = false;
        std::function<void()> onToggleCorvallum;
        std::function<void()> onRequestVisibleAreaFence;
        std::function<void()> onRequestPageInspectionSnapshot;
        std::function<void()> onPreviewScrolled;
        CorvallumRecordsCallback onCorvallumRecords;
        std::function<SharedText()> corvallumSourceText;
        PageInspectionSnapshotCallback onPageInspectionSnapshot;
        PageInspectionErrorCallback onPageInspectionError;
        std::function<void(const CorvallumCandidate&)> onSelectCandidate;
        std::function<void(const CorvallumCandidate&)> onToggleCandidateHidden;
        std::function<void(const CorvallumCandidate&)> onHighlightCandidate;
    };

    explicit PreviewPane(WorkspaceStore& store);
    ~PreviewPane() override;

    void update(Inputs inputs);

    WebPreviewView& webPreview() { return preview_; }
    bool showsEmptyState() const { return emptyState_.get_visible(); }
    // The sign over the top of the preview while it loads another page than the one it shows.
    bool showsLoadingSign() const { return loadingSign_.get_reveal_child(); }
    const Gtk::Label& loadingSignLabel() const { return loadingLabel_; }
    Gtk::Widget& emptyStateCard() { return emptyState_; }
    bool showsInspection() const { return inspectionSection_.get_visible(); }
    bool showsCandidates() const { return candidateSection_.get_visible(); }
    // Whether the candidates hang from the top of the preview, out of the fenced part's way.
    bool showsCandidatesOnTop() const { return candidatesOnTop_; }
    // Where the candidates lie over a preview `areaHeight` high, with `bottomTaken` of its foot
    // already taken: at the foot of what is free, unless they would cover more of the fenced
    // part of the view (from `fenceTop` to `fenceBottom`, in the preview's pixels) there than
    // at the top.
    static bool candidatesGoOnTop(double areaHeight, double bottomTaken, double candidatesHeight, double fenceTop,
                                  double fenceBottom);
    PageInspectionPanel& inspectionPanel() { return inspection_; }
    CorvallumCandidateRail& candidateRail() { return rail_; }
    CandidateRailResizeHandle& resizeHandle() { return resizeHandle_; }
    Gtk::Button& pageSnapshotButton() { return pageSnapshot_; }
    Gtk::Button& fenceVisibleAreaButton() { return fenceVisibleArea_; }
    Gtk::ToggleButton& corvallumToggle() { return corvallum_; }
    const Gtk::Label& frontendCaption() const { return frontendCaption_; }
    PreviewPaneHeader& header() { return header_; }
    // The line under the header while the preview shows a page the editor cannot follow.
    const WarningLine& uneditablePageLine() const { return uneditableLine_; }
    // The place in the header, before the commands, for the dev-server controls.
    Gtk::Box& frontendControlsSlot() { return frontendControls_; }
    // The place under the header, across the pane, for what the dev server has to say at length.
    Gtk::Box& frontendNoticeSlot() { return frontendNotice_; }
    double candidateRailHeight() const { return candidateRailHeight_; }
    // The separate candidates window once popped out, else null.
    Gtk::Window* candidateWindow() { return candidateWindow_.get(); }
    CorvallumCandidateWindowView* candidateWindowView() { return candidateWindowView_; }
    void openCandidateWindow();

private:
    void setCandidateRailHeight(double height);
    // Follows the preview's loading of another page: the sign shows once such a load has taken
    // a moment (a quick one shows nothing) and goes as soon as it is over.
    void showLoadingSign();
    // The Corvallum store's result into the rail (the section shows while there is one).
    void showCandidates();
    // Puts the candidates where they leave the fenced part of the page in view, once the page
    // tells how far it is scrolled (a scroll since the fence has cleared its result).
    void placeCandidates(const CorvallumSelection& fenced);
    void setCandidatesOnTop(bool onTop);
    // The inspection store into the panel; the lists are worked out again for a new snapshot.
    void showInspection(bool newSnapshot);

    WorkspaceStore& store_;
    Inputs inputs_;
    bool updating_ = false;
    // The inspection panel shows its lists; a change of the loading state or error alone only
    // updates the panel's status line.
    bool inspectionListsShown_ = false;
    std::vector<sigc::connection> storeConnections_;

    PreviewPaneHeader header_;
    WarningLine uneditableLine_;
    void showUneditablePage(const std::optional<std::u16string>& relativePath);
    Gtk::Label frontendCaption_{"Vite React"};
    Gtk::Box frontendControls_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Box frontendNotice_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Button pageSnapshot_;
    Gtk::Button fenceVisibleArea_;
    Gtk::ToggleButton corvallum_;

    Gtk::Overlay area_;
    WebPreviewView preview_;
    Gtk::Box emptyState_{Gtk::Orientation::VERTICAL, 10};
    Gtk::Revealer loadingSign_;
    Gtk::Label loadingLabel_;
    sigc::connection loadingSignDelay_;

    // The inspection panel and the candidate rail lie over the bottom of the preview.
    Gtk::Box bottomSections_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box inspectionSection_{Gtk::Orientation::VERTICAL, 0};
    PageInspectionPanel inspection_;

    // The candidate rail hangs from the top instead when it would hide the fenced part there.
    Gtk::Box topSections_{Gtk::Orientation::VERTICAL, 0};
    bool candidatesOnTop_ = false;
    // The fence whose result the candidates were placed for.
    std::optional<CorvallumSelection> placedFor_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    Gtk::Box candidateSection_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Separator candidateDivider_{Gtk::Orientation::HORIZONTAL};
    CandidateRailResizeHandle resizeHandle_;
    CorvallumCandidateRail rail_{true};
    double candidateRailHeight_ = 220;

    std::unique_ptr<Gtk::Window> candidateWindow_;
    CorvallumCandidateWindowView* candidateWindowView_ = nullptr;
};

} // namespace tarnwick
