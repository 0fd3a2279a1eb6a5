#pragma once
#include "TarnwickApp/Views/Editor/LineNumberSidebarView.h"
#include "TarnwickApp/Views/Editor/SourceEditorBindings.h"
#include "TarnwickApp/Views/Editor/SourceEditorFindBar.h"
#include "TarnwickApp/Views/Editor/SourceTextBuffer.h"
#include "TarnwickApp/Views/Editor/SyntaxColorRuns.h"
#include "TarnwickApp/Views/Editor/SyntaxHighlightWindow.h"
#include "TarnwickCore/Syntax/HTMLFoldRegion.h"
#include "TarnwickCore/Syntax/SyntaxParseMemory.h"

#include <gtkmm/box.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/texttag.h>
#include <gtkmm/textview.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

// What the analysis of one text yields: the text it analysed, its colouring and fold regions.
struct SourceSyntaxSnapshot {
    SharedText text;
    std::vector<SyntaxColorRuns::Run> runs;
    std::vector<HTMLFoldRegion> foldRegions;
};

// The source editor of one document: a text view with the line gutter and the find bar. It
// writes every edit into the text binding and the caret position into the status binding,
// performs one-shot commands once, asks before large edits, highlights (at once when made or
// when the text is replaced from outside, else 120 ms after the last keystroke on a worker
// thread) and folds HTML elements from the gutter.
//
// Highlight tags are applied only to the visible part of the text plus a margin; the window
// moves with scrolling. The text itself never changes for highlighting or folding.
class SourceEditorView : public Gtk::Box {
public:
    struct Configuration {
        std::string documentID;      // the document's relative path
        std::string documentPath;    // chooses the highlighting language
        bool confirmLargeEdits = true;
        bool isEditable = true;      // false while the document has no edit session
        // The document's file: the same relative path in another site is another document.
        std::string documentLocation;
        // False for a page too large to analyze while the window waits: shown uncoloured.
        bool highlights = true;
        // The page's document (0: none yet). The same one under another ID and location is the
        // page followed to its file's new name: not a new document, so caret, selection, scroll
        // and folds stay.
        std::uint64_t documentSerial = 0;
        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    static constexpr int highlightDebounceMilliseconds = 120;
    // Up to this many UTF-16 units a shown text is analysed before its first frame (a few
    // milliseconds); a larger one shows at once and takes its colours from a worker.
    static constexpr int64_t synchronousAnalysisUnits = 96 * 1024;
    // A read-only text longer than this goes into the buffer a piece per frame, of at most this
    // size: steps of fillStepUnits until fillFrameMilliseconds of the frame are spent.
    static constexpr size_t fillPieceUnits = size_t(1) << 20;
    static constexpr size_t fillStepUnits = size_t(1) << 16;
    static constexpr int fillFrameMilliseconds = 12;
    // The first piece: more than a tall window shows of an ordinary page.
    static constexpr size_t firstFillPieceUnits = size_t(1) << 15;
    // A newly chosen editable text longer than this is filled in too (read-only until it is in).
    static constexpr size_t editableFillUnits = size_t(1) << 18;
    // A text longer than this is not emptied in place when the view takes another: see
    // swapInFreshBuffer.
    static constexpr int retireBufferCharacters = 1 << 18;
    static constexpr int dividerClearance = 6;

    SourceEditorView(Configuration configuration, SourceEditorTextBinding text, SourceEditorStatusBinding status,
                     SourceEditorCommandBinding command);
    ~SourceEditorView() override;

    // Brings the editor in step with its inputs: new document, text replaced from outside,
    // pending command. Call it whenever an input may have changed.
    void update(const Configuration& configuration);

    Gtk::TextView& textView() { return textView_; }
    SourceTextBuffer& buffer() { return *buffer_; }
    LineNumberSidebarView& gutter() { return gutter_; }
    SourceEditorFindBar& findBar() { return findBar_; }
    Gtk::ScrolledWindow& scrolledWindow() { return scroll_; }

    const std::vector<HTMLFoldRegion>& foldRegions() const { return *foldRegions_; }
    const std::set<std::string>& foldedRegionIDs() const { return foldedRegionIDs_; }
    void toggleFold(const std::string& regionID);

    void perform(const SourceEditorCommand& command);

    // The open large-edit question, if any (tests answer it through its response signal).
    Gtk::MessageDialog* pendingConfirmation() { return confirmation_.get(); }
    // How many analyses have been applied, and how many ran on the worker (for tests).
    int appliedSnapshotCount() const { return appliedSnapshots_; }
    int backgroundAnalysisCount() const { return backgroundAnalyses_; }
    // The UTF-16 range whose highlight tags are in the buffer.
    std::pair<int64_t, int64_t> highlightedRange();
    // Tags, for tests that check colouring.
    Glib::RefPtr<Gtk::TextTag> tagForKind(HTMLSyntaxKind kind) const { return kindTags_[static_cast<size_t>(kind)]; }
    Glib::RefPtr<Gtk::TextTag> foldTag() const { return foldTag_; }

    // Centres the selection in the visible area (the "Jump to Selection" command).
    void centerSelection();

    static SourceSyntaxSnapshot analyze(const SharedText& text, const std::string& documentPath);
    // The same, starting from what the last analysis left in `memory` (taking its lock): the
    // same result, with the work cut to what changed since.
    // `runs` is a buffer to write the colour runs into (an earlier snapshot's, its room kept).
    static SourceSyntaxSnapshot analyze(const SharedText& text, const std::string& documentPath,
                                        SyntaxParseMemory& memory, std::vector<SyntaxColorRuns::Run> runs = {});

private:
    void onTextEdited();
    void updateStatus();
    void refreshSyntaxAndFolds(bool resetFoldState);
    void scheduleSyntaxAndFoldRefresh();
    void startBackgroundAnalysis();
    void applySyntaxSnapshot(SourceSyntaxSnapshot&& snapshot, bool resetFoldState);
    void applyFoldVisibility();
    void applyHighlightWindow(bool force);
    bool editNeedsConfirmation(int64_t location, int64_t length, const std::u16string* replacement) const;
    void presentConfirmation(const HeldTextEdit& edit);
    void selectAndReveal(int64_t location, int64_t length);
    // After a jump to the start or end, or a paste: keeps the caret shown while the text's lines
    // are measured.
    void followCaretWhileMeasuring();
    // Scrolls to the caret, in a frame after each change of the view's height or position, until
    // it is shown (and, `untilMeasured`, the height has settled).
    void followCaret(bool untilMeasured);
    void followCaretNextFrame();
    void followCaretStep();
    void stopFollowingCaret();
    void clearCommandLater(std::optional<UUID> onlyID);
    void cancelPendingRefresh();
    // Sets a text too long for one turn of the main loop a piece per frame, so the window keeps
    // drawing; the steps after a replaced text run when the last piece is in.
    bool fillsInPieces(const SharedText& text, bool newDocument) const;
    bool caretInView() const;
    void layOutBeforeDrawing();
    void fillInPieces(bool newDocument, int64_t caret);
    void stopFilling();
    void textReplaced(bool newDocument, int64_t caret);
    bool isFilling(const SharedText& text) const;
    // Adds the next piece (or all the rest) of the text being filled in; false once done.
    bool fillNextPiece(bool rest);
    void finishFillingNow();
    void attachBuffer();
    void swapInFreshBuffer();
    static bool isModifierKey(guint keyval);
    bool pointerStayedPut(const Glib::RefPtr<const Gdk::Event>& event);

    Configuration configuration_;
    std::string documentID_;  // the document the text view shows
    std::uint64_t documentSerial_ = 0;
    std::string documentLocation_;
    SourceEditorTextBinding text_;
    SourceEditorStatusBinding status_;
    SourceEditorCommandBinding command_;

    SourceEditorFindBar findBar_;
    Gtk::ScrolledWindow scroll_;
    Gtk::TextView textView_;
    LineNumberSidebarView gutter_;
    Glib::RefPtr<SourceTextBuffer> buffer_;

    std::array<Glib::RefPtr<Gtk::TextTag>, htmlSyntaxKindCount> kindTags_;
    Glib::RefPtr<Gtk::TextTag> foldTag_;
    // The colour tags laid over the text in view.
    SyntaxHighlightWindow highlight_;

    std::optional<UUID> lastHandledCommandID_;
    std::set<std::string> foldedRegionIDs_;
    // Shared with the gutter: a large page has tens of thousands, replaced after every key.
    std::shared_ptr<const std::vector<HTMLFoldRegion>> foldRegions_ = std::make_shared<const std::vector<HTMLFoldRegion>>();
    std::vector<SyntaxColorRuns::Run> runs_;
    bool runsMatchText_ = false;
    bool hasHiddenTextApplied_ = false;
    // The text runs_ are of is this long (the tags follow them while highlight_ says so).
    int64_t runsTextLength_ = 0;

    sigc::connection refreshTimer_;
    guint fillTick_ = 0;  // the tick callback adding the pieces, one per frame; 0 when none
    SharedText fillSource_;  // the bound text being filled in, compared by storage
    size_t filled_ = 0;
    bool fillNewDocument_ = false;
    int64_t fillCaret_ = 0;  // where the caret goes once the fill is done
    // The buffer's signals this view listens to, let go when it takes a fresh buffer.
    std::vector<sigc::connection> bufferConnections_;
    // Buffers the view no longer shows, emptied a piece per idle turn before they go.
    std::vector<Glib::RefPtr<SourceTextBuffer>> retiredBuffers_;
    sigc::connection retiring_;
    struct CaretFollow {
        bool untilMeasured = false;
        gint64 giveUpAt = 0;  // monotonic time
        double height = -1;  // the view's height at the last step
    };
    std::optional<CaretFollow> following_;
    guint followTick_ = 0;  // the next step's tick callback; 0 when none is due
    sigc::connection editLayout_;
    // Where the last motion over this view put the pointer, in the window's coordinates.
    std::optional<std::pair<double, double>> pointerAt_;
    uint64_t refreshGeneration_ = 0;
    int appliedSnapshots_ = 0;
    int backgroundAnalyses_ = 0;

    // What the background analyses of this editor's text leave for the next one.
    std::shared_ptr<SyntaxParseMemory> parseMemory_ = std::make_shared<SyntaxParseMemory>();
    // The colour runs the last snapshot replaced, handed to the next analysis to write over:
    // a large page's runs are megabytes, faulted in afresh and freed on this thread otherwise.
    struct SpareRuns {
        std::mutex mutex;
        std::vector<SyntaxColorRuns::Run> runs;
    };
    std::shared_ptr<SpareRuns> spareRuns_ = std::make_shared<SpareRuns>();

    std::unique_ptr<Gtk::MessageDialog> confirmation_;
    // Closures that run later hold this weakly, so a closed editor is never touched.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarnwick
