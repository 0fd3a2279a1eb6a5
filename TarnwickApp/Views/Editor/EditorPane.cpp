#include "TarnwickApp/Views/Editor/EditorPane.h"

#include "TarnwickApp/Kit/Stylesheet.h"
#include "TarnwickApp/Kit/SymbolIcons.h"
#include "TarnwickApp/Kit/Tooltip.h"
#include "TarnwickApp/Support/Color.h"
#include "TarnwickCore/Syntax/SourceEditorColors.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <glibmm/main.h>
#include <gtkmm/layoutmanager.h>
#include <gtkmm/tooltip.h>

#include <fmt/format.h>

#include <limits>
#include <utility>

namespace tarnwick {

// Lays out the header row: its controls side by side, 8 apart, the flexible spacer taking
// what is left. The row shows in full (line field and jump button included) when the width it
// is given holds the full row's natural width, the caret position and edit state whole among
// it; otherwise it is the compact row, without those two, whose other controls share the width
// as a box shares it. The line field comes only where the edit state still shows whole beside
// it: counted at its minimum, the state was cut ("Autosaved cha…") the moment the field showed.
class EditorHeaderLayout : public Gtk::LayoutManager {
public:
    static Glib::RefPtr<EditorHeaderLayout> create(Gtk::Widget& collapsible, int spacing) {
        return Glib::make_refptr_for_instance(new EditorHeaderLayout(collapsible, spacing));
    }

protected:
    EditorHeaderLayout(Gtk::Widget& collapsible, int spacing)
        : Glib::ObjectBase("TarnwickEditorHeaderLayout"), collapsible_(collapsible), spacing_(spacing) {}

    Gtk::SizeRequestMode get_request_mode_vfunc(const Gtk::Widget&) const override {
        return Gtk::SizeRequestMode::CONSTANT_SIZE;
    }

    void measure_vfunc(const Gtk::Widget& widget, Gtk::Orientation orientation, int, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override {
        minimum = natural = 0;
        minimumBaseline = naturalBaseline = -1;
        int shownWithoutCollapsible = 0, shown = 0;
        for (const Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
            if (!child->get_visible()) continue;
            int childMinimum = 0, childNatural = 0, b1 = -1, b2 = -1;
            child->measure(orientation, -1, childMinimum, childNatural, b1, b2);
            const bool collapsible = child == &collapsible_;
            if (orientation == Gtk::Orientation::HORIZONTAL) {
                if (!collapsible) minimum += childMinimum;
                natural += childNatural;
                shownWithoutCollapsible += collapsible ? 0 : 1;
                ++shown;
            } else {
                minimum = std::max(minimum, childMinimum);
                natural = std::max(natural, childNatural);
            }
        }
        if (orientation == Gtk::Orientation::HORIZONTAL) {
            minimum += spacing_ * std::max(0, shownWithoutCollapsible - 1);
            natural += spacing_ * std::max(0, shown - 1);
        }
    }

    void allocate_vfunc(const Gtk::Widget& widget, int width, int height, int) override {
        struct Item {
            Gtk::Widget* widget;
            GtkRequestedSize size;
        };
        std::vector<Item> items;
        int fullNatural = 0;
        for (const Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
            if (!child->get_visible()) continue;
            int minimum = 0, natural = 0, b1 = -1, b2 = -1;
            child->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
            items.push_back({const_cast<Gtk::Widget*>(child), {nullptr, minimum, natural}});
            fullNatural += natural;
        }
        fullNatural += spacing_ * std::max(0, static_cast<int>(items.size()) - 1);
        const bool full = width >= fullNatural;
        collapsible_.set_child_visible(full);
        if (!full) std::erase_if(items, [this](const Item& item) { return item.widget == &collapsible_; });

        int used = spacing_ * std::max(0, static_cast<int>(items.size()) - 1);
        std::vector<GtkRequestedSize> sizes;
        for (const auto& item : items) {
            sizes.push_back(item.size);
            used += full ? item.size.natural_size : item.size.minimum_size;
        }
        int extra = std::max(0, width - used);
        if (full) {
            for (auto& size : sizes) size.minimum_size = size.natural_size;
        } else {
            extra = gtk_distribute_natural_allocation(extra, static_cast<guint>(sizes.size()), sizes.data());
        }
        int expanding = 0;
        for (const auto& item : items) expanding += item.widget->get_hexpand() ? 1 : 0;
        int x = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            int childWidth = sizes[i].minimum_size;
            if (expanding > 0 && items[i].widget->get_hexpand()) {
                int share = extra / expanding;
                childWidth += share;
                extra -= share;
                --expanding;
            }
            items[i].widget->size_allocate(Gtk::Allocation(x, 0, childWidth, height), -1);
            x += childWidth + spacing_;
        }
    }

private:
    Gtk::Widget& collapsible_;
    int spacing_;
};

namespace {

void accessibleLabel(Gtk::Widget& widget, const char* label) {
    Glib::Value<Glib::ustring> value;
    value.init(Glib::Value<Glib::ustring>::value_type());
    value.set(label);
    widget.update_property(Gtk::Accessible::Property::LABEL, value);
}

void iconButton(Gtk::Button& button, std::string_view symbol, const char* label, const char* help) {
    button.set_icon_name(SymbolIcons::iconName(symbol));
    setTooltip(button, help);
    accessibleLabel(button, label);
    button.add_css_class("flat");
}

void installPaneStyleSheet() {
    Stylesheet::ensure("editor-pane", [] {
        const Color& sky = Color::tarnwickSky();
        return fmt::format(
            ".tarnwick-edit-state-changed {{ color: #ff9500; }}\n"
            ".tarnwick-empty-card {{ background-color: rgba(0,0,0,0.16); border-radius: 8px; padding: 24px; }}\n"
            ".tarnwick-empty-card image {{ color: rgb({},{},{}); }}\n"
            // The card lies on the editor, which is dark in every appearance: its texts are the
            // editor's text colour, the message dimmed as secondary text.
            ".tarnwick-empty-card label {{ color: rgb({},{},{}); }}\n"
            ".tarnwick-location {{ font-feature-settings: \"tnum\"; font-size: smaller; }}\n"
            // Small controls, so one header row holds them all in an editor column of ordinary width.
            ".tarnwick-editor-header button {{ min-height: 22px; min-width: 22px; padding: 2px 4px; }}\n"
            ".tarnwick-editor-header entry {{ min-height: 24px; }}\n"
            // A page whose file changed elsewhere: the line the user must answer stands out.
            ".tarnwick-disk-conflict {{ border-left: 3px solid #ff9500; padding-left: 8px; }}\n"
            ".tarnwick-disk-conflict label {{ font-weight: bold; }}\n",
            static_cast<int>(sky.red * 255), static_cast<int>(sky.green * 255), static_cast<int>(sky.blue * 255),
            static_cast<int>(SourceEditorColors::text.red * 255), static_cast<int>(SourceEditorColors::text.green * 255),
            static_cast<int>(SourceEditorColors::text.blue * 255));
    });
}

} // namespace

std::vector<UndoHistoryItem> UndoHistoryItem::from(const std::vector<PageUndoSnapshot>& snapshots) {
    std::vector<UndoHistoryItem> items;
    items.reserve(snapshots.size());
    for (const auto& snapshot : snapshots) items.push_back({snapshot.id(), snapshot.menuTitle()});
    return items;
}

EmptyPageEditorState::EmptyPageEditorState(const EditableDocument& document)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10) {
    bool page = document.kind() == EditableDocumentKind::htmlPage;
    add_css_class("tarnwick-empty-card");
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    set_can_target(false);
    set_can_focus(false);
    EmptyState::Look look;
    look.messageClasses = {"caption", "dim-label"};
    look.messageWidthChars = 42; // about 340 pixels of caption text
    parts_ = EmptyState::fill(*this, look, page ? "doc.text" : "curlybraces", page ? "Blank page" : "Blank source file",
                              "Start typing in " + u8(document.relativePath()) +
                                  ". The preview will refresh as the file autosaves.");
}

EditorPane::EditorPane(EditorPaneModel model, EditorPaneActions actions, SourceEditorTextBinding text,
                       SourceEditorCommandBinding editorCommand)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      model_(std::move(model)),
      actions_(std::move(actions)),
      text_(std::move(text)),
      command_(std::move(editorCommand)) {
    installPaneStyleSheet();
    buildHeader();
    append(header_);
    noticeLabel_.set_xalign(0);
    noticeLabel_.set_hexpand(true);
    loadingBar_.set_valign(Gtk::Align::CENTER);
    loadingBar_.set_size_request(160, -1);
    notice_.set_margin_start(12);
    notice_.set_margin_end(12);
    notice_.set_margin_top(6);
    notice_.set_margin_bottom(6);
    notice_.append(noticeLabel_);
    notice_.append(loadingBar_);
    reloadFromDisk_.set_label("Reload");
    reloadFromDisk_.set_valign(Gtk::Align::CENTER);
    reloadFromDisk_.signal_clicked().connect([this] {
        if (actions_.reloadFromDiskAction) actions_.reloadFromDiskAction();
    });
    keepMine_.set_valign(Gtk::Align::CENTER);
    keepMine_.signal_clicked().connect([this] {
        if (actions_.keepMineAction) actions_.keepMineAction();
    });
    notice_.append(reloadFromDisk_);
    notice_.append(keepMine_);
    append(notice_);

    // The editor writes the pane's text binding; the pane refreshes its card on the way.
    SourceEditorTextBinding editorText{text_.get, [this](const SharedText& value) {
                                           text_.set(value);
                                           refreshEmptyState();
                                       }};
    SourceEditorStatusBinding status{[this] { return editorStatus_; },
                                     [this](const SourceEditorStatus& value) { setStatus(value); }};
    resetForDocument();
    editor_ = Gtk::make_managed<SourceEditorView>(editorConfiguration(), editorText, status, command_);
    body_.set_child(*editor_);
    body_.set_vexpand(true);
    append(body_);
    refreshHeader();
    refreshEmptyState();
    refreshNotice();
}

EditorPane::~EditorPane() {
    *alive_ = false;
    releaseDiffSheet();
}

void EditorPane::releaseDiffSheet() {
    if (!diffSheet_) return;
    diffSheet_->hide();
    diffSheet_->unset_transient_for();
    // Freed on a later turn of the loop: this may run inside one of the sheet's own handlers
    // (its Revert Page can end the pane), which must not return into a freed window.
    std::shared_ptr<DiffReviewSheet> sheet = std::move(diffSheet_);
    Glib::signal_idle().connect_once([sheet] {});
}

Gtk::Widget& EditorPane::lineJumpGroup() { return jumpRow_; }

void EditorPane::resetForDocument() {
    if (command_.get && command_.set && command_.get()) command_.set(std::nullopt);
    setStatus({1, 1});
    lineField_.set_text("");  // a line number of the previous document means nothing here
}

SourceEditorView::Configuration EditorPane::editorConfiguration() const {
    return {u8(model_.document.relativePath()), u8(model_.document.relativePath()), model_.confirmLargeEdits,
            model_.isEditable, model_.document.url().string(), !model_.readOnlyReason, model_.documentSerial};
}

void EditorPane::buildHeader() {
    header_.set_layout_manager(EditorHeaderLayout::create(jumpRow_, 8));
    header_.add_css_class("tarnwick-editor-header");
    header_.set_margin_start(10);
    header_.set_margin_end(10);
    header_.set_margin_top(6);
    header_.set_margin_bottom(6);

    fileIcon_.add_css_class("dim-label");
    auto* names = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
    fileTitle_.add_css_class("caption-heading");
    fileTitle_.set_xalign(0);
    fileTitle_.set_ellipsize(Pango::EllipsizeMode::END);
    fileTitle_.set_single_line_mode(true);
    filePath_.add_css_class("caption");
    filePath_.add_css_class("dim-label");
    filePath_.set_xalign(0);
    filePath_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    names->append(fileTitle_);
    names->append(filePath_);
    fileLabel_.append(fileIcon_);
    fileLabel_.append(*names);
    fileLabel_.set_size_request(150, -1);
    fileTitle_.set_max_width_chars(26);
    filePath_.set_max_width_chars(26);

    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    // With the row's spacing on either side, 16 apart at the least: the full row, the edit state
    // whole in it, still fits a column of the split's ordinary width (634).
    spacer->set_size_request(0, -1);

    locationLabel_.set_xalign(1);
    locationLabel_.add_css_class("tarnwick-location");
    locationLabel_.add_css_class("dim-label");
    editStateLabel_.set_xalign(1);
    editStateLabel_.add_css_class("caption");
    editStateLabel_.set_ellipsize(Pango::EllipsizeMode::END);
    // The caret position and edit state stand in a column at least 88 wide that widens to the
    // whole state where the row has room; where it is cut, the whole state is its help tag.
    editStateLabel_.set_has_tooltip(true);
    editStateLabel_.signal_query_tooltip().connect(
        [this](int, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
            auto text = editStateHelp();
            if (!text) return false;
            tooltip->set_text(*text);
            return true;
        },
        false);
    location_.append(locationLabel_);
    location_.append(editStateLabel_);
    location_.set_size_request(88, -1);
    location_.set_valign(Gtk::Align::CENTER);

    lineField_.set_placeholder_text("Line");
    lineField_.set_width_chars(5);
    lineField_.set_max_width_chars(5);
    lineField_.set_size_request(72, -1);
    lineField_.signal_changed().connect([this] { refreshHeader(); });
    lineField_.signal_activate().connect([this] { jumpToLine(); });
    iconButton(jumpButton_, "arrow.down.to.line.compact", "Jump to Line", "Jump to line");
    jumpButton_.signal_clicked().connect([this] { jumpToLine(); });
    jumpRow_.append(lineField_);
    jumpRow_.append(jumpButton_);

    formatIcon_.set_from_icon_name(SymbolIcons::iconName("text.alignleft"));
    formatButton_.set_size_request(22, 22);
    setTooltip(formatButton_, "Format document");
    accessibleLabel(formatButton_, "Format Document");
    formatButton_.add_css_class("flat");
    formatButton_.signal_clicked().connect([this] {
        if (actions_.formatAction) actions_.formatAction();
        focusEditor();
    });
    formatButton_.set_child(formatIcon_);
    formatSpinner_.set_size_request(22, 22);
    formatSpinner_.set_halign(Gtk::Align::CENTER);
    formatSpinner_.set_valign(Gtk::Align::CENTER);
    formatControl_.add(formatButton_, "button");
    // The first format after installing compiles the formatter's plugins, many seconds: the
    // spinner says so then.
    formatPreparing_.set_text("Preparing the formatter\u2026");
    formatPreparing_.add_css_class("caption");
    formatPreparing_.add_css_class("dim-label");
    formatPreparing_.set_ellipsize(Pango::EllipsizeMode::END);
    setTooltip(formatPreparing_, "The formatter prepares its plugins once; later formats take a moment.");
    formatPreparing_.set_visible(false);
    formatControl_.add(formatSpinner_, "progress");
    formatControl_.set_valign(Gtk::Align::CENTER);

    iconButton(undoButton_, "arrow.uturn.backward", "Undo Last Change", "Undo last editor change");
    undoButton_.signal_clicked().connect([this] {
        if (actions_.undoAction && actions_.undoAction(std::nullopt)) focusEditor();
    });
    historyButton_.set_icon_name(SymbolIcons::iconName("chevron.down"));
    setTooltip(historyButton_, "Show recent editor changes");
    historyButton_.set_size_request(18, -1);
    historyButton_.set_has_frame(false);
    historyPopover_.set_child(historyList_);
    historyButton_.set_popover(historyPopover_);
    undoGroup_.append(undoButton_);
    undoGroup_.append(historyButton_);
    setTooltip(undoGroup_, "Undo the last editor change");
    // The menu lies inside the group and its button, so their help tags would show over the
    // open menu's items: they rest while it is open.
    historyPopover_.signal_show().connect([this] {
        undoGroup_.set_has_tooltip(false);
        historyButton_.set_has_tooltip(false);
    });
    historyPopover_.signal_closed().connect([this] {
        setTooltip(undoGroup_, "Undo the last editor change");
        setTooltip(historyButton_, "Show recent editor changes");
        // The closing menu hands the focus back to its button; an undo from it sends it on.
        if (!std::exchange(focusEditorOnClose_, false)) return;
        Glib::signal_idle().connect_once([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) focusEditor();
        });
    });

    iconButton(reviewDiffButton_, "doc.text.magnifyingglass", "Review Diff", "Review diff");
    reviewDiffButton_.signal_clicked().connect([this] { showDiff(); });
    iconButton(revertButton_, "arrow.uturn.backward", "Revert Page", "Revert page");
    revertButton_.add_css_class("destructive-action");
    revertButton_.signal_clicked().connect([this] {
        if (!actions_.revertAction) return;
        actions_.revertAction();
        focusEditor();
    });

    header_.append(fileLabel_);
    header_.append(*spacer);
    header_.append(location_);
    header_.append(jumpRow_);
    header_.append(formatControl_);
    header_.append(formatPreparing_);
    header_.append(undoGroup_);
    header_.append(reviewDiffButton_);
    header_.append(revertButton_);
    rebuildHistoryMenu();
}

void EditorPane::refreshHeader() {
    bool page = model_.document.kind() == EditableDocumentKind::htmlPage;
    showSymbol(fileIcon_, page ? "doc.text" : "curlybraces");
    fileTitle_.set_text(u8(TextUtilities::singleLine(model_.document.title())));
    filePath_.set_text(u8(model_.document.relativePath()));

    editStateLabel_.set_text(u8(model_.editStateDescription));
    if (model_.hasChanges) {
        editStateLabel_.remove_css_class("dim-label");
        editStateLabel_.add_css_class("tarnwick-edit-state-changed");
    } else {
        editStateLabel_.remove_css_class("tarnwick-edit-state-changed");
        editStateLabel_.add_css_class("dim-label");
    }

    jumpButton_.set_sensitive(parseLineNumber(u16(lineField_.get_text().raw())).has_value());
    formatSpinner_.set_spinning(model_.isFormatting);
    formatPreparing_.set_visible(model_.isFormatting && model_.isPreparingFormatter);
    formatControl_.set_visible_child(model_.isFormatting ? formatSpinner_ : static_cast<Gtk::Widget&>(formatButton_));
    formatButton_.set_sensitive(model_.canFormat && !model_.isFormatting);
    undoButton_.set_sensitive(!model_.undoHistory.empty());
    historyButton_.set_sensitive(!model_.undoHistory.empty());
    reviewDiffButton_.set_sensitive(model_.hasChanges);
    revertButton_.set_sensitive(model_.hasChanges);
}

void EditorPane::focusEditor() {
    // The keys typed next belong in the text, not on the header button just clicked.
    if (editor_ && editor_->get_root()) editor_->textView().grab_focus();
}

std::optional<std::string> EditorPane::editStateHelp() {
    auto layout = editStateLabel_.get_layout();
    if (!layout || !layout->is_ellipsized()) return std::nullopt;
    return editStateLabel_.get_text();
}

void EditorPane::rebuildHistoryMenu() {
    // Each key while typing adds a snapshot and drops the oldest: the rows stay and take the
    // new titles, and only a change in their number adds or removes one.
    auto items = historyItems();
    const size_t count = model_.undoHistory.size();
    for (size_t row = count; row < items.size(); ++row) historyList_.remove(*items[row]);
    for (size_t row = 0; row < count; ++row) {
        const std::string title = u8(model_.undoHistory[row].menuTitle);
        if (row < items.size()) {
            if (items[row]->get_label().raw() != title) items[row]->set_label(title);
            continue;
        }
        auto* item = Gtk::make_managed<Gtk::Button>(title);
        item->add_css_class("flat");
        if (auto* label = dynamic_cast<Gtk::Label*>(item->get_child())) label->set_xalign(0);
        // The row undoes to whichever snapshot it shows when clicked.
        item->signal_clicked().connect([this, row] {
            if (row >= model_.undoHistory.size()) return;
            focusEditorOnClose_ = actions_.undoAction && actions_.undoAction(model_.undoHistory[row].id);
            historyPopover_.popdown();
        });
        historyList_.append(*item);
    }
}

std::vector<Gtk::Button*> EditorPane::historyItems() {
    std::vector<Gtk::Button*> items;
    for (auto* child = historyList_.get_first_child(); child; child = child->get_next_sibling())
        items.push_back(dynamic_cast<Gtk::Button*>(child));
    return items;
}

void EditorPane::refreshEmptyState() {
    // A page still being read is not a blank page.
    bool empty = text_.get && text_.get().empty() && !model_.loadingFraction;
    if (empty && !emptyState_) {
        emptyState_ = Gtk::make_managed<EmptyPageEditorState>(model_.document);
        body_.add_overlay(*emptyState_);
    } else if (!empty && emptyState_) {
        body_.remove_overlay(*emptyState_);
        emptyState_ = nullptr;
    }
}

void EditorPane::setStatus(const SourceEditorStatus& status) {
    editorStatus_ = status;
    locationLabel_.set_text(fmt::format("Ln {}, Col {}", status.line, status.column));
}

void EditorPane::update(EditorPaneModel model) {
    // A page of another site at the same relative path is another document too.
    // The same document under another path is the page followed to its file's new name.
    bool newDocument = (model.document.relativePath() != model_.document.relativePath() ||
                        model.document.url() != model_.document.url()) &&
                       !(model.documentSerial != 0 && model.documentSerial == model_.documentSerial);
    bool historyChanged = model.undoHistory != model_.undoHistory;
    model_ = std::move(model);
    if (newDocument) {
        resetForDocument();
        if (diffSheet_) diffSheet_->close();
    }
    if (historyChanged) rebuildHistoryMenu();
    refreshHeader();
    editor_->update(editorConfiguration());
    refreshEmptyState();
    refreshNotice();
}

void EditorPane::refreshNotice() {
    // The page's file changed elsewhere: the user's choice comes first.
    const bool conflict = model_.diskConflictMessage.has_value();
    if (conflict) {
        noticeLabel_.set_text(u8(*model_.diskConflictMessage));
        keepMine_.set_label(model_.diskConflictIsRemoval ? "Save Again" : "Keep Mine");
    } else if (model_.loadingFraction) {
        noticeLabel_.set_text(fmt::format("Reading {}\u2026 {:.0f}%", u8(model_.document.relativePath()),
                                          *model_.loadingFraction * 100));
        loadingBar_.set_fraction(*model_.loadingFraction);
    } else if (model_.readOnlyReason) {
        noticeLabel_.set_text(u8(*model_.readOnlyReason));
    }
    loadingBar_.set_visible(!conflict && model_.loadingFraction.has_value());
    reloadFromDisk_.set_visible(conflict && model_.diskConflictCanReload);
    keepMine_.set_visible(conflict);
    if (conflict)
        notice_.add_css_class("tarnwick-disk-conflict");
    else
        notice_.remove_css_class("tarnwick-disk-conflict");
    notice_.set_visible(conflict || model_.loadingFraction || model_.readOnlyReason);
}

std::optional<std::ptrdiff_t> EditorPane::parseLineNumber(std::u16string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i == text.size()) return std::nullopt;
    // Accumulate towards the sign so the most negative value fits too.
    std::ptrdiff_t value = 0;
    constexpr auto minimum = std::numeric_limits<std::ptrdiff_t>::min();
    constexpr auto maximum = std::numeric_limits<std::ptrdiff_t>::max();
    for (; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (unit < u'0' || unit > u'9') return std::nullopt;
        int digit = unit - u'0';
        if (negative) {
            if (value < (minimum + digit) / 10) return std::nullopt;
            value = value * 10 - digit;
        } else {
            if (value > (maximum - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
        }
    }
    return value;
}

void EditorPane::jumpToLine() {
    auto line = parseLineNumber(u16(lineField_.get_text().raw()));
    if (!line || !command_.set) return;
    command_.set(SourceEditorCommandRequest::make(u8(model_.document.relativePath()), JumpToLine{*line}));
    editor_->update(editorConfiguration());
}

void EditorPane::showDiff() {
    if (!model_.hasChanges) return;
    std::weak_ptr<bool> alive = alive_;
    std::function<void()> revert;
    if (actions_.revertAction) {
        revert = [this, alive] {
            actions_.revertAction();
            if (alive.lock()) focusEditor();
        };
    }
    releaseDiffSheet();
    diffSheet_ = std::make_unique<DiffReviewSheet>(model_.document, actions_.diffWork ? actions_.diffWork() : nullptr,
                                                   std::move(revert));
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) diffSheet_->set_transient_for(*window);
    DiffReviewSheet* sheet = diffSheet_.get();
    diffSheet_->signal_close_request().connect(
        [this, alive, sheet] {
            // Closing ends the sheet; it is released after its own signal, and only that sheet:
            // another may have been opened meanwhile.
            Glib::signal_idle().connect_once([this, alive, sheet] {
                if (alive.lock() && diffSheet_.get() == sheet && !sheet->get_visible()) releaseDiffSheet();
            });
            return false;
        },
        false);
    diffSheet_->present();
}

} // namespace tarnwick
