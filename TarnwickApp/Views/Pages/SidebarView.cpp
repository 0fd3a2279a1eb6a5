#include "TarnwickApp/Views/Pages/SidebarView.h"

#include "TarnwickApp/Kit/EmptyState.h"
#include "TarnwickApp/Kit/SymbolIcons.h"
#include "TarnwickApp/Kit/Tooltip.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/treeexpander.h>

namespace tarnwick {

// One row of the sidebar's list. Tree rows keep a pointer into the site map they came from,
// and a share of that map so it outlives them.
class SidebarRowItem : public Glib::Object {
public:
    enum class Kind { treeNode, sectionHeader, row };

    static Glib::RefPtr<SidebarRowItem> create(Kind kind, std::u16string title, std::string symbol,
                                               std::optional<std::u16string> tag,
                                               std::shared_ptr<const SiteMap> map = nullptr,
                                               const PageTreeNode* node = nullptr) {
        auto* item = new SidebarRowItem();
        item->kind = kind;
        // Rows are one line: a title written over two source lines reads as one.
        item->title = TextUtilities::singleLine(title);
        item->symbol = std::move(symbol);
        item->tag = std::move(tag);
        item->map = std::move(map);
        item->node = node;
        return Glib::make_refptr_for_instance(item);
    }

    Kind kind = Kind::row;
    std::u16string title;
    std::string symbol;
    std::optional<std::u16string> tag;
    std::shared_ptr<const SiteMap> map;
    const PageTreeNode* node = nullptr;

    ~SidebarRowItem() override { --alive; }
    inline static size_t alive = 0;  // made and freed on the window's thread only

protected:
    SidebarRowItem() { ++alive; }
};

namespace {

Glib::RefPtr<SidebarRowItem> treeRow(const PageTreeNode& node, const std::shared_ptr<const SiteMap>& map) {
    // A page node is selectable; a folder without an index page only expands and collapses.
    std::string symbol = node.pageID() && node.children().empty() ? "doc.text" : "folder";
    std::optional<std::u16string> tag;
    if (auto id = node.pageID()) tag = std::u16string(*id);
    return SidebarRowItem::create(SidebarRowItem::Kind::treeNode, node.title(), symbol, std::move(tag), map, &node);
}

Glib::RefPtr<SidebarRowItem> searchRow(const EditableDocument& document) {
    return SidebarRowItem::create(SidebarRowItem::Kind::row, document.title(),
                                  document.kind() == EditableDocumentKind::htmlPage ? "doc.text" : "curlybraces",
                                  document.relativePath());
}

bool findPath(const PageTreeNode& node, const std::u16string& tag, std::vector<size_t>& path) {
    if (node.pageID() && *node.pageID() == tag) return true;
    for (size_t i = 0; i < node.children().size(); ++i) {
        path.push_back(i);
        if (findPath(node.children()[i], tag, path)) return true;
        path.pop_back();
    }
    return false;
}

void setIcon(Gtk::Image& image, const std::string& symbol) { showSymbol(image, symbol); }

// The folder a tree node `depth` levels below the root stands for: as many folders of the path
// of the first page at or below it (none when no page lies below, in a tree made by hand).
std::optional<std::u16string> folderOf(const PageTreeNode& node, unsigned depth) {
    const PageTreeNode* first = &node;
    while (!first->pageID()) {
        if (first->children().empty()) return std::nullopt;
        first = &first->children().front();
    }
    const std::u16string_view path = *first->pageID();
    size_t end = 0;
    for (unsigned level = 0; level < depth; ++level) {
        end = path.find(u'/', level == 0 ? 0 : end + 1);
        if (end == std::u16string_view::npos) return std::nullopt;
    }
    return std::u16string(path.substr(0, end));
}

const PageTreeNode* nodeOf(const Glib::RefPtr<Gtk::TreeListRow>& row) {
    auto item = row ? std::dynamic_pointer_cast<SidebarRowItem>(row->get_item()) : nullptr;
    return item && item->kind == SidebarRowItem::Kind::treeNode ? item->node : nullptr;
}

} // namespace

// MARK: SiteIdentityHeader

SiteIdentityHeader::SiteIdentityHeader() : Gtk::Box(Gtk::Orientation::VERTICAL, 5) {
    set_margin_start(12);
    set_margin_end(12);
    set_margin_top(10);
    set_margin_bottom(10);
    set_hexpand(true);
    add_css_class("tarnwick-site-header");

    setIcon(folderIcon_, "folder");
    folder_.set_xalign(0);
    folder_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    folder_.add_css_class("heading");
    folderRow_.append(folderIcon_);
    folderRow_.append(folder_);
    append(folderRow_);

    path_.set_xalign(0);
    path_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    path_.add_css_class("caption");
    path_.add_css_class("monospace");
    path_.add_css_class("dim-label");
    append(path_);

    setIcon(pagesIcon_, "doc.text");
    pagesBox_.append(pagesIcon_);
    pagesBox_.append(pages_);
    setIcon(sourceIcon_, "curlybraces");
    sourceBox_.append(sourceIcon_);
    sourceBox_.append(sources_);
    selected_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    selected_.set_xalign(0);
    selected_.set_hexpand(true);
    countsRow_.append(pagesBox_);
    countsRow_.append(sourceBox_);
    countsRow_.append(selected_);
    countsRow_.add_css_class("caption");
    countsRow_.add_css_class("dim-label");
    append(countsRow_);
    update(std::nullopt, 0, 0, std::nullopt);
}

std::string SiteIdentityHeader::pageCountLabel(size_t count) {
    return std::to_string(count) + " page" + (count == 1 ? "" : "s");
}

std::string SiteIdentityHeader::sourceCountLabel(size_t count) { return std::to_string(count) + " source"; }

void SiteIdentityHeader::update(const std::optional<std::filesystem::path>& rootURL, size_t pageCount,
                                size_t sourceDocumentCount, const std::optional<std::u16string>& selectedRelativePath) {
    if (rootURL) {
        auto name = rootURL->filename().empty() ? rootURL->parent_path().filename() : rootURL->filename();
        folder_.set_text(name.string());
        path_.set_text(rootURL->string());
        setTooltip(path_, rootURL->string());
        path_.set_visible(true);
    } else {
        folder_.set_text("No Site");
        path_.set_visible(false);
    }
    pages_.set_text(pageCountLabel(pageCount));
    sourceBox_.set_visible(sourceDocumentCount >= 1);
    sources_.set_text(sourceCountLabel(sourceDocumentCount));
    if (selectedRelativePath) {
        selected_.set_text(u8(*selectedRelativePath));
        setTooltip(selected_, u8(*selectedRelativePath));
        selected_.set_visible(true);
    } else {
        selected_.set_visible(false);
    }
}

// MARK: VersionBadge

VersionBadge::VersionBadge(const std::string& displayVersion) : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    add_css_class("tarnwick-version-badge");
    append(top_);
    setIcon(leaf_, "leaf.fill");
    leaf_.add_css_class("tarnwick-brand");
    leaf_.add_css_class("caption");
    version_.set_text(displayVersion);
    version_.add_css_class("caption");
    version_.add_css_class("numeric");
    version_.add_css_class("dim-label");
    version_.set_xalign(0);
    row_.set_margin_start(12);
    row_.set_margin_end(12);
    row_.set_margin_top(6);
    row_.set_margin_bottom(6);
    row_.append(leaf_);
    row_.append(version_);
    append(row_);
}

// MARK: SidebarView

SidebarView::SidebarView() : badge_("") {
    add_css_class("tarnwick-sidebar");
    treeModel_ = Gtk::TreeListModel::create(
        rootRows_.model(),
        [](const Glib::RefPtr<Glib::ObjectBase>& object) -> Glib::RefPtr<Gio::ListModel> {
            auto item = std::dynamic_pointer_cast<SidebarRowItem>(object);
            if (!item || item->kind != SidebarRowItem::Kind::treeNode || !item->node || item->node->children().empty()) {
                return {};
            }
            return LazyListModel::create(static_cast<guint>(item->node->children().size()),
                                         [map = item->map, node = item->node](guint position) {
                                             return treeRow(node->children()[position], map);
                                         });
        },
        false, false);
    treeSelection_ = Gtk::SingleSelection::create(treeModel_);
    searchSelection_ = Gtk::SingleSelection::create(searchRows_.model());
    for (const auto& model : {treeSelection_, searchSelection_}) {
        model->set_autoselect(false);
        model->set_can_unselect(true);
        model->signal_selection_changed().connect([this, model](guint, guint) { onSelectionChanged(model); });
    }

    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& listItem) {
        auto* expander = Gtk::make_managed<Gtk::TreeExpander>();
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        auto* image = Gtk::make_managed<Gtk::Image>();
        auto* label = Gtk::make_managed<Gtk::Label>();
        label->set_xalign(0);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        box->append(*image);
        box->append(*label);
        expander->set_child(*box);
        listItem->set_child(*expander);
    });
    factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& listItem) {
        auto* expander = dynamic_cast<Gtk::TreeExpander*>(listItem->get_child());
        if (!expander) return;
        // Tree rows come wrapped in their tree position; search rows are the items themselves.
        std::shared_ptr<SidebarRowItem> item;
        if (auto row = std::dynamic_pointer_cast<Gtk::TreeListRow>(listItem->get_item())) {
            expander->set_list_row(row);
            item = std::dynamic_pointer_cast<SidebarRowItem>(row->get_item());
        } else {
            expander->unset_list_row();
            item = std::dynamic_pointer_cast<SidebarRowItem>(listItem->get_item());
        }
        auto* box = dynamic_cast<Gtk::Box*>(expander->get_child());
        auto* image = dynamic_cast<Gtk::Image*>(box->get_first_child());
        auto* label = dynamic_cast<Gtk::Label*>(image->get_next_sibling());
        if (!item) return;
        label->set_text(u8(item->title));
        const bool header = item->kind == SidebarRowItem::Kind::sectionHeader;
        image->set_visible(!header);
        if (!header) setIcon(*image, item->symbol);
        if (header) {
            label->add_css_class("caption-heading");
            label->add_css_class("dim-label");
        } else {
            label->remove_css_class("caption-heading");
            label->remove_css_class("dim-label");
        }
        // Only rows that carry a document id can be selected.
        listItem->set_selectable(item->tag.has_value());
        listItem->set_activatable(item->tag.has_value());
    });
    list_.set_factory(factory);
    list_.set_model(treeSelection_);
    list_.add_css_class("navigation-sidebar");
    list_.set_vexpand(true);

    scroller_.set_child(list_);
    scroller_.set_vexpand(true);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);

    // A folder without pages still shows its bare root; this says why nothing is under it.
    setPagesCanBeCreated(true);
    noPagesNote_.set_wrap(true);
    noPagesNote_.set_xalign(0);
    noPagesNote_.add_css_class("dim-label");
    noPagesNote_.set_margin_start(12);
    noPagesNote_.set_margin_end(12);
    noPagesNote_.set_margin_top(8);
    noPagesNote_.set_margin_bottom(4);
    noPagesNote_.set_visible(false);

    // A sentence of well over a hundred characters in a column of some forty: it wraps, and the
    // warning symbol stands by its first line in the colour of the window's other warnings.
    setIcon(folderNoticeIcon_, "exclamationmark.triangle");
    folderNoticeIcon_.add_css_class("tarnwick-warning");
    folderNoticeIcon_.set_valign(Gtk::Align::START);
    folderNoticeLabel_.set_wrap_mode(Pango::WrapMode::WORD_CHAR); // a long path breaks too
    folderNoticeLabel_.set_xalign(0);
    folderNoticeLabel_.set_hexpand(true);
    folderNotice_.add_css_class("caption");
    folderNotice_.append(folderNoticeIcon_);
    folderNotice_.append(folderNoticeLabel_);
    folderNotice_.set_margin_start(12);
    folderNotice_.set_margin_end(12);
    folderNotice_.set_margin_top(8);
    folderNotice_.set_margin_bottom(4);
    folderNotice_.set_visible(false);

    // Two lines that never wrap, the name cut in the middle should it be long and the count
    // whole below it: a wrapping label was laid out again for its height at every new count,
    // which took most of the window's time while a large folder was read.
    siteLoadLabel_.set_xalign(0);
    siteLoadLabel_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    siteLoadCount_.set_xalign(0);
    siteLoadCount_.set_ellipsize(Pango::EllipsizeMode::END);
    siteLoadCount_.add_css_class("dim-label");
    siteLoadLines_.set_hexpand(true);
    siteLoadLines_.set_valign(Gtk::Align::CENTER);
    siteLoadLines_.append(siteLoadLabel_);
    siteLoadLines_.append(siteLoadCount_);
    siteLoadCancel_.signal_clicked().connect([this] {
        if (onCancelSiteLoad) onCancelSiteLoad();
    });
    siteLoad_.append(siteLoadSpinner_);
    siteLoad_.append(siteLoadLines_);
    siteLoad_.append(siteLoadCancel_);
    siteLoad_.set_margin_start(12);
    siteLoad_.set_margin_end(8);
    siteLoad_.set_margin_top(8);
    siteLoad_.set_margin_bottom(8);
    siteLoad_.set_visible(false);
    column_.append(siteLoad_);
    content_.append(header_);
    content_.append(headerDivider_);
    content_.append(folderNotice_);
    content_.append(noPagesNote_);
    content_.append(scroller_);
    content_.set_vexpand(true);
    column_.append(content_);
    column_.append(badge_);
    set_child(column_);

    EmptyState::fill(placeholder_, {.symbolSize = 48, .symbolClasses = {"dim-label"}, .titleClass = "title-3", .messageClasses = {"dim-label"}},
                     "folder", "No Site Open", "Open a local website folder to inspect its pages.");
    placeholder_.set_halign(Gtk::Align::CENTER);
    placeholder_.set_valign(Gtk::Align::CENTER);
    placeholder_.set_margin_start(16);
    placeholder_.set_margin_end(16);
    placeholder_.set_can_target(false);
    add_overlay(placeholder_);

    setSite(std::nullopt, {});
}

SidebarView::~SidebarView() {
    pendingScroll_.disconnect();
    list_.set_model({});
}

void SidebarView::setSite(const std::optional<SiteMap>& siteMap, const std::vector<EditableDocument>& documents) {
    setSite(siteMap ? std::make_shared<const SiteMap>(*siteMap) : nullptr,
            std::make_shared<const std::vector<EditableDocument>>(documents));
}

void SidebarView::setSite(std::shared_ptr<const SiteMap> siteMap,
                          std::shared_ptr<const std::vector<EditableDocument>> documents,
                          std::shared_ptr<const DocumentSearchIndex> search) {
    siteMap_ = std::move(siteMap);
    documents_ = documents ? std::move(documents) : std::make_shared<const std::vector<EditableDocument>>();
    filter_ = search && search->size() == documents_->size() ? std::move(search)
                                                              : std::make_shared<const DocumentSearchIndex>(*documents_);
    // Swap the search face out of sight, and its rows with it: they name the list before.
    if (showingSearch_) {
        showingSearch_ = false;
        list_.set_model(treeSelection_);
    }
    searchMatches_ = std::make_shared<const std::vector<size_t>>();
    searchRows_.reset(0, {});
    std::vector<size_t> sources;
    for (size_t index = 0; index < documents_->size(); ++index)
        if ((*documents_)[index].kind() == EditableDocumentKind::sourceFile) sources.push_back(index);
    sourceDocuments_ = std::make_shared<const std::vector<size_t>>(std::move(sources));
    treeNeedsRows_ = true;
    header_.set_visible(siteMap_ != nullptr);
    headerDivider_.set_visible(siteMap_ != nullptr);
    placeholder_.set_visible(siteMap_ == nullptr);
    noPagesNote_.set_visible(siteMap_ != nullptr && siteMap_->pages().empty());
    header_.update(siteMap_ ? std::optional(siteMap_->rootURL()) : std::nullopt, siteMap_ ? siteMap_->pages().size() : 0,
                   sourceDocuments_->size(), std::nullopt);
    rebuildRows();
}

void SidebarView::setSiteLoad(const std::optional<std::filesystem::path>& folder, size_t pagesFound, size_t pagesRead) {
    siteLoad_.set_visible(folder.has_value());
    siteLoadSpinner_.set_spinning(folder.has_value());
    // The site's placeholder would stand over the line that says a site is on its way.
    placeholder_.set_opacity(folder ? 0 : 1);
    if (!folder) return;
    auto name = folder->filename().empty() ? folder->parent_path().filename() : folder->filename();
    siteLoadLabel_.set_text("Reading \u201C" + name.string() + "\u201D\u2026");
    std::string count;
    if (pagesRead > 0)
        count = std::to_string(pagesRead) + " of " + SiteIdentityHeader::pageCountLabel(pagesFound);
    else if (pagesFound > 0)
        count = SiteIdentityHeader::pageCountLabel(pagesFound) + " found";
    siteLoadCount_.set_text(count);
    siteLoadCount_.set_visible(!count.empty());
}

std::string SidebarView::siteLoadText() const {
    if (!siteLoad_.get_visible()) return {};
    std::string text = siteLoadLabel_.get_text();
    if (!siteLoadCount_.get_text().empty()) text += " " + siteLoadCount_.get_text();
    return text;
}

void SidebarView::setFolderNotice(const std::optional<std::u16string>& notice) {
    folderNoticeLabel_.set_text(notice ? u8(*notice) : std::string());
    folderNotice_.set_visible(notice.has_value());
}

void SidebarView::setPagesCanBeCreated(bool canBeCreated) {
    noPagesNote_.set_text(canBeCreated ? "No HTML pages in this folder. Pages are .html and .htm files: add one with "
                                         "New Page, or open another folder."
                                       : "No HTML pages in this folder. Pages are .html and .htm files; New Page adds "
                                         "them only inside a Git repository, and this folder is in none. Open another "
                                         "folder, or make this one a Git repository.");
}

void SidebarView::setHeader(const std::optional<std::filesystem::path>& rootURL,
                            const std::optional<std::u16string>& selectedRelativePath) {
    header_.update(rootURL, siteMap_ ? siteMap_->pages().size() : 0, sourceDocuments_->size(), selectedRelativePath);
}

void SidebarView::setSearchText(const std::u16string& searchText) {
    const bool wasSearching = !DocumentSearchIndex::query(searchText_).empty();
    searchText_ = searchText;
    const bool searching = !DocumentSearchIndex::query(searchText_).empty();
    // Spaces added to an empty query change nothing: the tree stays as it is.
    if (!wasSearching && !searching) return;
    rebuildRows();
}

void SidebarView::setSelection(const std::optional<std::u16string>& selection) {
    if (selection != selection_) revealSelection_ = true;
    selection_ = selection;
    syncSelection();
}

void SidebarView::setSidebarOpacity(double opacity) { content_.set_opacity(opacity); }

void SidebarView::setShowVersionBadge(bool show) { badge_.set_visible(show); }

void SidebarView::rebuildRows() {
    const bool searching = siteMap_ && !DocumentSearchIndex::query(searchText_).empty();
    // Where the tree is to stand once it shows again.
    std::optional<double> scroll;
    pendingScroll_.disconnect();
    syncing_ = true;
    if (searching) {
        // Only the rows the list shows are made, so a keystroke costs the matching and those.
        auto matches = std::make_shared<const std::vector<size_t>>(filter_->matches(searchText_));
        searchMatches_ = matches;
        searchRows_.reset(static_cast<guint>(matches->size()), [documents = documents_, matches](guint position) {
            return searchRow((*documents)[(*matches)[position]]);
        });
        if (!showingSearch_) {
            // Kept from the first search after the tree showed, over every site read meanwhile.
            if (!treeScroll_) treeScroll_ = list_.get_vadjustment()->get_value();
            showingSearch_ = true;
            list_.set_model(searchSelection_);
        }
    } else {
        if (treeNeedsRows_) {
            // The same site read again keeps the folders the user opened and where the list
            // stood, as a file browser does; another site starts at its top with its root open.
            const bool sameSite = siteMap_ && treeRoot_ == siteMap_->rootURL();
            std::unordered_set<std::u16string> open;
            if (sameSite) {
                open = openFolders();
                scroll = treeScroll_ ? *treeScroll_ : list_.get_vadjustment()->get_value();
            } else {
                revealSelection_ = true;
            }
            treeScroll_.reset();
            treeRoot_ = siteMap_ ? std::optional(siteMap_->rootURL()) : std::nullopt;
            if (siteMap_) {
                // The root, then "Unplaced" and its pages, then "Source" and its files.
                const size_t unplacedRows = siteMap_->unplacedPages().empty() ? 0 : siteMap_->unplacedPages().size() + 1;
                const size_t sourceRows = sourceDocuments_->empty() ? 0 : sourceDocuments_->size() + 1;
                rootRows_.reset(static_cast<guint>(1 + unplacedRows + sourceRows),
                                [map = siteMap_, documents = documents_, sources = sourceDocuments_,
                                 unplacedRows](guint position) -> Glib::RefPtr<SidebarRowItem> {
                                    if (position == 0) return treeRow(map->primaryTree(), map);
                                    size_t index = position - 1;
                                    if (index < unplacedRows) {
                                        if (index == 0)
                                            return SidebarRowItem::create(SidebarRowItem::Kind::sectionHeader, u"Unplaced",
                                                                          "", std::nullopt);
                                        const auto& page = map->unplacedPages()[index - 1];
                                        return SidebarRowItem::create(SidebarRowItem::Kind::row, page.title(),
                                                                      "questionmark.folder", page.id());
                                    }
                                    index -= unplacedRows;
                                    if (index == 0)
                                        return SidebarRowItem::create(SidebarRowItem::Kind::sectionHeader, u"Source", "",
                                                                      std::nullopt);
                                    const auto& document = (*documents)[(*sources)[index - 1]];
                                    return SidebarRowItem::create(SidebarRowItem::Kind::row, document.relativePath(),
                                                                  "curlybraces", document.relativePath());
                                });
                if (auto root = treeModel_->get_row(0)) root->set_expanded(true);
                reopenFolders(open);
            } else {
                rootRows_.reset(0, {});
            }
            treeNeedsRows_ = false;
        }
        if (showingSearch_) {
            // Back from a search, the tree is as the user left it: its rows were kept.
            showingSearch_ = false;
            list_.set_model(treeSelection_);
            if (treeScroll_) scroll = treeScroll_;
            treeScroll_.reset();
        }
    }
    syncing_ = false;
    // A selection brought into view decides where the list stands.
    if (!syncSelection() && scroll) restoreScroll(*scroll);
}

std::unordered_set<std::u16string> SidebarView::openFolders() const {
    std::unordered_set<std::u16string> open;
    // Only open rows are walked, and of their children only the folders.
    auto walk = [&](const Glib::RefPtr<Gtk::TreeListRow>& row, unsigned depth, const auto& self) -> void {
        const PageTreeNode* node = nodeOf(row);
        if (!node || !row->get_expanded()) return;
        if (auto folder = folderOf(*node, depth)) open.insert(std::move(*folder));
        for (size_t i = 0; i < node->children().size(); ++i)
            if (!node->children()[i].children().empty()) self(row->get_child_row(static_cast<guint>(i)), depth + 1, self);
    };
    if (rootRows_.size() > 0) walk(treeModel_->get_row(0), 0, walk);
    return open;
}

void SidebarView::reopenFolders(const std::unordered_set<std::u16string>& folders) {
    if (folders.empty()) return;
    auto walk = [&](const Glib::RefPtr<Gtk::TreeListRow>& row, unsigned depth, const auto& self) -> void {
        const PageTreeNode* node = nodeOf(row);
        if (!node) return;
        for (size_t i = 0; i < node->children().size(); ++i) {
            const auto& child = node->children()[i];
            if (child.children().empty()) continue;
            auto folder = folderOf(child, depth + 1);
            if (!folder || !folders.contains(*folder)) continue;
            auto childRow = row->get_child_row(static_cast<guint>(i));
            if (!childRow) continue;
            childRow->set_expanded(true);
            self(childRow, depth + 1, self);
        }
    };
    if (auto root = treeModel_->get_row(0); root && root->get_expanded()) walk(root, 0, walk);
}

void SidebarView::restoreScroll(double value) {
    pendingScroll_.disconnect();
    auto clock = list_.get_frame_clock();
    if (!clock) {
        list_.get_vadjustment()->set_value(value);
        return;
    }
    // The list keeps its place as a row, which new rows set back to the first, and it finds the
    // row at a height only among rows it has laid out: so once it has laid the new rows out, in
    // the same frame, it is told the value again (also when the adjustment still holds it).
    pendingScroll_ = clock->signal_layout().connect([this, value] {
        pendingScroll_.disconnect();
        auto adjustment = list_.get_vadjustment();
        if (adjustment->get_value() != value)
            adjustment->set_value(value);
        else
            g_signal_emit_by_name(adjustment->gobj(), "value-changed");
    });
    list_.queue_allocate();
}

Glib::RefPtr<Gtk::SingleSelection> SidebarView::activeSelection() const {
    return showingSearch_ ? searchSelection_ : treeSelection_;
}

std::shared_ptr<SidebarRowItem> SidebarView::itemAt(guint position, unsigned* depth) const {
    if (showingSearch_) {
        if (depth) *depth = 0;
        return std::dynamic_pointer_cast<SidebarRowItem>(searchRows_.model()->get_object(position));
    }
    auto row = treeModel_->get_row(position);
    if (!row) return nullptr;
    if (depth) *depth = row->get_depth();
    return std::dynamic_pointer_cast<SidebarRowItem>(row->get_item());
}

std::optional<guint> SidebarView::positionOfTag(const std::u16string& tag) {
    if (showingSearch_) {
        // Positions in the search face follow the matches, in document order.
        for (size_t i = 0; i < searchMatches_->size(); ++i) {
            if ((*documents_)[(*searchMatches_)[i]].relativePath() == tag) return static_cast<guint>(i);
        }
        return std::nullopt;
    }
    if (siteMap_) {
        const bool sameMap = !foundInMap_.owner_before(siteMap_) && !siteMap_.owner_before(foundInMap_);
        if (!sameMap || foundTag_ != tag) {
            std::vector<size_t> path;
            foundPath_ = findPath(siteMap_->primaryTree(), tag, path) ? std::optional(std::move(path)) : std::nullopt;
            foundInMap_ = siteMap_;
            foundTag_ = tag;
        }
        if (foundPath_) {
            auto row = treeModel_->get_row(0);
            for (size_t index : *foundPath_) {
                if (!row) break;
                row->set_expanded(true);
                row = row->get_child_row(static_cast<guint>(index));
            }
            if (row) return row->get_position();
        }
    }
    // The rows after the root's tree are the top level's last ones, never expanded: a row's
    // position follows from its place among them, without making any row.
    if (!siteMap_ || rootRows_.size() == 0) return std::nullopt;
    const guint topLevelStart = treeModel_->get_n_items() - rootRows_.size();
    const auto& unplaced = siteMap_->unplacedPages();
    for (size_t i = 0; i < unplaced.size(); ++i)
        if (unplaced[i].id() == tag) return topLevelStart + static_cast<guint>(2 + i);
    const size_t sourcesStart = 1 + (unplaced.empty() ? 0 : unplaced.size() + 1) + 1;
    for (size_t i = 0; i < sourceDocuments_->size(); ++i)
        if ((*documents_)[(*sourceDocuments_)[i]].relativePath() == tag)
            return topLevelStart + static_cast<guint>(sourcesStart + i);
    return std::nullopt;
}

bool SidebarView::syncSelection() {
    syncing_ = true;
    // Finding the row opens the folders above it.
    std::optional<guint> position = selection_ ? positionOfTag(*selection_) : std::nullopt;
    activeSelection()->set_selected(position.value_or(GTK_INVALID_LIST_POSITION));
    // A page chosen elsewhere (a followed link, a new page) is brought into view, and so is the
    // selection among search results; the same page in the same tree stays where the user
    // scrolled.
    const bool reveal = position && (revealSelection_ || showingSearch_);
    if (reveal) {
        pendingScroll_.disconnect();
        list_.activate_action("list.scroll-to-item", Glib::Variant<guint32>::create(*position));
        if (!showingSearch_) revealSelection_ = false;
    }
    syncing_ = false;
    return reveal;
}

void SidebarView::onSelectionChanged(const Glib::RefPtr<Gtk::SingleSelection>& model) {
    if (syncing_ || model != activeSelection()) return;
    const guint position = model->get_selected();
    std::optional<std::u16string> requested;
    if (position != GTK_INVALID_LIST_POSITION) {
        auto item = itemAt(position);
        if (!item || !item->tag) {
            syncSelection();
            return;
        }
        requested = item->tag;
    }
    if (requested != selection_ && onSelectionRequested) onSelectionRequested(requested);
    // Whatever the owner decided is now in selection_: show that, not the click.
    syncSelection();
}

std::vector<SidebarView::VisibleRow> SidebarView::visibleRows() const {
    std::vector<VisibleRow> rows;
    const guint count = showingSearch_ ? searchRows_.size() : treeModel_->get_n_items();
    for (guint position = 0; position < count; ++position) {
        unsigned depth = 0;
        auto item = itemAt(position, &depth);
        if (!item) continue;
        rows.push_back({item->title, item->symbol, item->tag, item->kind == SidebarRowItem::Kind::sectionHeader, depth});
    }
    return rows;
}

std::optional<unsigned> SidebarView::selectedPosition() const {
    guint position = activeSelection()->get_selected();
    if (position == GTK_INVALID_LIST_POSITION) return std::nullopt;
    return position;
}

size_t SidebarView::rowObjectsAlive() { return SidebarRowItem::alive; }

void SidebarView::pickRow(unsigned position) { activeSelection()->set_selected(position); }

} // namespace tarnwick
