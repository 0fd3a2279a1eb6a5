#pragma once
#include "TarnwickApp/Views/Editor/SourceTextBuffer.h"
#include "TarnwickApp/Views/Editor/SyntaxColorRuns.h"
#include "TarnwickCore/Syntax/HTMLFoldRegion.h"
#include "TarnwickCore/Syntax/HTMLSyntaxKind.h"

#include <gtkmm/textmark.h>
#include <gtkmm/texttag.h>
#include <gtkmm/textview.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

// The colour tags of an editor's text view, laid only over the text in view and a margin around
// it, never over a whole large page: a tag costs the text view a walk along its line, and a
// minified page is one line of megabytes. The rows in view are found with TextViewRows (a long
// line's rows by halving its characters). After an edit only what the new runs colour otherwise
// is laid again. The runs, the folds and when to lay the tags are the editor's.
class SyntaxHighlightWindow {
public:
    using Tags = std::array<Glib::RefPtr<Gtk::TextTag>, htmlSyntaxKindCount>;

    // Works in `buffer` (shown by `view`, coloured with `tags`): its marks are made there. Called
    // again for each buffer the view takes.
    void attach(SourceTextBuffer& buffer, Gtk::TextView& view, const Tags& tags);

    // The UTF-16 range whose tags are in the buffer.
    std::pair<int64_t, int64_t> appliedRange();
    // Removes every tag laid and forgets the window.
    void clear();
    // The tags no longer follow the runs they were laid from (another text went in).
    void forgetRuns() {
        followsRuns_ = false;
        touched_ = false;
    }
    // Whether the tags are the last runs laid, moved along by the edits made since.
    bool followsRuns() const { return followsRuns_; }
    // Text was inserted or removed between `start` and `end` (the same for a removal).
    void noteEdited(const Gtk::TextBuffer::iterator& start, const Gtk::TextBuffer::iterator& end);

    // Lays `runs` over the text in view and its margin, leaving out folded text, unless the
    // tags already cover the text in view and `force` is false.
    void apply(const std::vector<SyntaxColorRuns::Run>& runs, const std::vector<HTMLFoldRegion>& foldRegions,
               const std::set<std::string>& foldedRegionIDs, bool force);
    // With tags that follow `previousRuns` (of a text `previousLength` long) moved along by the
    // edits since, lays again only where `runs` colour otherwise; false (nothing done) when the
    // window does not cover the text in view or the edits are not known.
    bool update(const std::vector<SyntaxColorRuns::Run>& runs, const std::vector<SyntaxColorRuns::Run>& previousRuns,
                int64_t previousLength);

private:
    // The UTF-16 range of the text in view, to its last character shown.
    std::pair<int64_t, int64_t> visibleRange();

    SourceTextBuffer* buffer_ = nullptr;
    Gtk::TextView* view_ = nullptr;
    const Tags* tags_ = nullptr;
    Glib::RefPtr<Gtk::TextMark> start_;
    Glib::RefPtr<Gtk::TextMark> end_;
    bool followsRuns_ = false;
    // The edits made since the tags were laid all lie between these marks.
    bool touched_ = false;
    Glib::RefPtr<Gtk::TextMark> touchedStart_;
    Glib::RefPtr<Gtk::TextMark> touchedEnd_;
};

} // namespace tarnwick
