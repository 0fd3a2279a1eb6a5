#pragma once
#include "TarnwickCore/Site/DocumentSearchIndex.h"
#include "TarnwickCore/Site/EditableDocument.h"
#include "TarnwickCore/Site/SiteMap.h"
#include "TarnwickApp/Kit/LazyListModel.h"
#include "TarnwickApp/Kit/WrappingLabel.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/listview.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/singleselection.h>
#include <gtkmm/spinner.h>
#include <gtkmm/treelistmodel.h>
#include <sigc++/connection.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarnwick {

class SidebarRowItem;

// The folder name, path, counts and selected path above the sidebar's list.
class SiteIdentityHeader : public Gtk::Box {
public:
    SiteIdentityHeader();
    void update(const std::optional<std::filesystem::path>& rootURL, size_t pageCount, size_t sourceDocumentCount,
                const std::optional<std::u16string>& selectedRelativePath);

    // The texts as shown, for tests.
    Glib::ustring folderText() const { return folder_.get_text(); }
    Glib::ustring pathText() const { return path_.get_text(); }
    Glib::ustring pageCountText() const { return pages_.get_text(); }
    Glib::ustring sourceCountText() const { return sources_.get_text(); }
    bool showsSourceCount() const { return sourceBox_.get_visible(); }

    static std::string pageCountLabel(size_t count);
    static std::string sourceCountLabel(size_t count);

private:
    Gtk::Box folderRow_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Image folderIcon_;
    Gtk::Label folder_;
    Gtk::Label path_;
    Gtk::Box countsRow_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Box pagesBox_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Image pagesIcon_;
    Gtk::Label pages_;
    Gtk::Box sourceBox_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Image sourceIcon_;
    Gtk::Label sources_;
    Gtk::Label selected_;
};

// The leaf and the application's version at the sidebar's foot.
class VersionBadge : public Gtk::Box {
public:
    explicit VersionBadge(const std::string& displayVersion);
    void setDisplayVersion(const std::string& displayVersion) { version_.set_text(displayVersion); }
    Glib::ustring versionText() const { return version_.get_text(); }

private:
    Gtk::Separator top_;
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Image leaf_;
    Gtk::Label version_;
};

// The window's leading column: the site's page tree with its "Unplaced" and "Source" sections,
// or the documents matching the search text. Rows are known by their position, never by a
// node id (ids repeat within a tree); a row carries the document id it selects.
//
// The sidebar never decides the selection: picking a row asks `onSelectionRequested`, and the
// highlight follows what the owner then passes to `setSelection` (so a refused switch leaves
// the old row highlighted).
class SidebarView : public Gtk::Overlay {
public:
    SidebarView();
    ~SidebarView() override;

    std::function<void(const std::optional<std::u16string>&)> onSelectionRequested;
    // The Cancel of the folder being read.
    std::function<void()> onCancelSiteLoad;

    // The opened site (none: the "No Site Open" placeholder) and its document list.
    void setSite(const std::optional<SiteMap>& siteMap, const std::vector<EditableDocument>& documents);
    // The same, sharing the store's map and list instead of copying them, with the list's search
    // texts when they were made with it (otherwise they are made here).
    void setSite(std::shared_ptr<const SiteMap> siteMap, std::shared_ptr<const std::vector<EditableDocument>> documents,
                 std::shared_ptr<const DocumentSearchIndex> search = nullptr);
    void setHeader(const std::optional<std::filesystem::path>& rootURL,
                   const std::optional<std::u16string>& selectedRelativePath);
    // The folder being read to open it (none: no read under way), shown above the list with
    // its count and a Cancel button; the site shown before stays usable below it.
    void setSiteLoad(const std::optional<std::filesystem::path>& folder, size_t pagesFound, size_t pagesRead);
    // The open folder's notice (why it is not watched, or that it is gone), shown whole above
    // the tree; none hides it.
    void setFolderNotice(const std::optional<std::u16string>& notice);
    // The notice as shown, or empty when hidden.
    std::string folderNotice() const {
        return folderNotice_.get_visible() ? folderNoticeLabel_.get_text().raw() : std::string();
    }
    Gtk::Widget& folderNoticeWidget() { return folderNotice_; }
    WrappingLabel& folderNoticeLabel() { return folderNoticeLabel_; }
    void setSearchText(const std::u16string& searchText);
    void setSelection(const std::optional<std::u16string>& selection);
    void setSidebarOpacity(double opacity);
    void setShowVersionBadge(bool show);
    void setDisplayVersion(const std::string& displayVersion) { badge_.setDisplayVersion(displayVersion); }

    // What the list shows now, row by row (title, symbol, tag), for tests and diagnostics.
    struct VisibleRow {
        std::u16string title;
        std::string symbol;
        std::optional<std::u16string> tag;
        bool isSectionHeader = false;
        unsigned depth = 0;
        bool operator==(const VisibleRow&) const = default;
    };
    std::vector<VisibleRow> visibleRows() const;
    std::optional<unsigned> selectedPosition() const;
    // How many row objects exist now, in every sidebar: the list makes rows only as it shows them.
    static size_t rowObjectsAlive();
    // Picks the row at `position` as a click would.
    void pickRow(unsigned position);
    bool showsPlaceholder() const { return placeholder_.get_visible() && !siteLoad_.get_visible(); }
    // The line of the folder being read, or empty when none is.
    std::string siteLoadText() const;
    Gtk::Button& siteLoadCancelButton() { return siteLoadCancel_; }
    // Whether New Page can add pages to the site: the note for a folder without pages
    // recommends it only then.
    void setPagesCanBeCreated(bool canBeCreated);
    // The note under a site's tree that says why it lists no pages, or empty when hidden.
    std::string noPagesNote() const { return noPagesNote_.get_visible() ? noPagesNote_.get_text().raw() : std::string(); }
    bool showsHeader() const { return header_.get_visible(); }
    bool showsVersionBadge() const { return badge_.get_visible(); }
    double contentOpacity() const { return content_.get_opacity(); }
    const SiteIdentityHeader& header() const { return header_; }
    Gtk::ListView& listView() { return list_; }

private:
    void rebuildRows();
    // Highlights the selection's row (opening its folders) and brings it into view when it is
    // new to the list; answers whether it scrolled there.
    bool syncSelection();
    // The folders open in the tree, by folder path ("" is the site's own), and the same folders
    // opened again in a tree made anew; a folder no longer in it is left out.
    std::unordered_set<std::u16string> openFolders() const;
    void reopenFolders(const std::unordered_set<std::u16string>& folders);
    // Scrolls the list to `value` once it has the height to stand there.
    void restoreScroll(double value);
    void onSelectionChanged(const Glib::RefPtr<Gtk::SingleSelection>& model);
    std::optional<guint> positionOfTag(const std::u16string& tag);
    Glib::RefPtr<Gtk::SingleSelection> activeSelection() const;
    std::shared_ptr<SidebarRowItem> itemAt(guint position, unsigned* depth = nullptr) const;

    Gtk::Box column_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box siteLoad_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Spinner siteLoadSpinner_;
    Gtk::Box siteLoadLines_{Gtk::Orientation::VERTICAL, 2};
    Gtk::Label siteLoadLabel_;  // the folder's name
    Gtk::Label siteLoadCount_;  // the pages found and read so far
    Gtk::Button siteLoadCancel_{"Cancel"};
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 0};
    SiteIdentityHeader header_;
    Gtk::Separator headerDivider_;
    Gtk::Box folderNotice_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Image folderNoticeIcon_;
    WrappingLabel folderNoticeLabel_;
    Gtk::Label noPagesNote_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListView list_;
    VersionBadge badge_;
    Gtk::Box placeholder_{Gtk::Orientation::VERTICAL, 8};

    // Rows are made only as the list asks for them (the rows it shows), never one for each page.
    // The tree's top level: the site's root, then the "Unplaced" and "Source" sections.
    LazyListModel rootRows_;
    Glib::RefPtr<Gtk::TreeListModel> treeModel_;
    Glib::RefPtr<Gtk::SingleSelection> treeSelection_;
    // The search face: the matching documents, in list order.
    LazyListModel searchRows_;
    Glib::RefPtr<Gtk::SingleSelection> searchSelection_;
    std::shared_ptr<const std::vector<size_t>> searchMatches_ = std::make_shared<const std::vector<size_t>>();
    // The source files' places in the document list.
    std::shared_ptr<const std::vector<size_t>> sourceDocuments_ = std::make_shared<const std::vector<size_t>>();
    bool treeNeedsRows_ = true;

    std::shared_ptr<const SiteMap> siteMap_;
    std::shared_ptr<const std::vector<EditableDocument>> documents_ = std::make_shared<const std::vector<EditableDocument>>();
    std::shared_ptr<const DocumentSearchIndex> filter_ = std::make_shared<const DocumentSearchIndex>();
    std::u16string searchText_;
    // The tree path (child places from the root) of the page looked up last, and the map it was
    // looked up in: a landing asks for the same row several times, and each search walks the
    // whole tree.
    std::weak_ptr<const SiteMap> foundInMap_;
    std::u16string foundTag_;
    std::optional<std::vector<size_t>> foundPath_;
    std::optional<std::u16string> selection_;
    // The selection has not yet been brought into view in the tree.
    bool revealSelection_ = true;
    // The site whose rows the tree holds: read again, it keeps its open folders and scroll.
    std::optional<std::filesystem::path> treeRoot_;
    // Where the tree stood when the search face took its place.
    std::optional<double> treeScroll_;
    sigc::connection pendingScroll_;
    bool showingSearch_ = false;
    bool syncing_ = false;
};

} // namespace tarnwick
