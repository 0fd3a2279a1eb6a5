#pragma once
#include "TarnwickApp/Views/Preview/PreviewPane.h"
#include "TarnwickApp/Shell/ProtectedHSplitView.h"
#include "TarnwickApp/Views/Git/StatusStripView.h"
#include "TarnwickApp/Kit/WorkspacePlaceholderView.h"
#include "TarnwickCore/Syntax/SourceEditorCommandRequest.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class AppSettingsStore;
struct CorvallumCandidate;
class EditorPane;
struct EditorPaneModel;
class WorkspaceStore;

// The detail area of a main window: the start screen while nothing is selected, otherwise the
// editor and the preview side by side in the protected split above the status strip. It is the
// one place where the window's store meets the two panes: it reads store state into their
// inputs and wires every callback to one store operation.
class EditorPreviewView : public Gtk::Stack {
public:
    EditorPreviewView(WorkspaceStore& store, AppSettingsStore& settings);
    ~EditorPreviewView() override;

    // Re-reads the store at once.
    void refresh();
    // Re-reads the store before anything else runs on the main loop (input and drawing
    // included), once for any number of store changes in between.
    void scheduleRefresh();

    bool showsStartScreen() const { return get_visible_child_name() == "start"; }
    WorkspacePlaceholderView& startScreen() { return startScreen_; }
    ProtectedHSplitView* split() { return split_.get(); }
    EditorPane* editorPane() { return editorPane_.get(); }
    PreviewPane* previewPane() { return preview_.get(); }
    StatusStripView* statusStrip() { return status_.get(); }

private:
    void buildSplit();
    void tearDownSplit();
    void refreshEditor();
    void refreshPreview();
    void refreshStatus();
    void refreshStartScreen();
    EditorPaneModel editorModel();
    bool canFormat();
    void selectCandidateSource(const CorvallumCandidate& candidate);

    WorkspaceStore& store_;
    sigc::connection pendingRefresh_;
    AppSettingsStore& settings_;
    // The one-shot editor command slot; lives as long as the container.
    std::optional<SourceEditorCommandRequest> editorCommand_;

    WorkspacePlaceholderView startScreen_;
    std::unique_ptr<Gtk::Box> detail_;
    std::unique_ptr<ProtectedHSplitView> split_;
    std::unique_ptr<EditorPane> editorPane_;
    std::unique_ptr<PreviewPane> preview_;
    std::unique_ptr<StatusStripView> status_;
    // Checked once per document: the formatter's files do not change while a page is edited.
    std::optional<std::pair<std::u16string, bool>> canFormat_;
    std::vector<sigc::connection> storeConnections_;
};

} // namespace tarnwick
