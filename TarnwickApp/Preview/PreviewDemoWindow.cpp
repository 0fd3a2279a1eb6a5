/*
 * Scans one site folder into a site map once, picks a starting page and passes what the live
 * preview needs through refresh. The constructor wires the refresh and fence buttons and calls
 * refresh once; after that, a button or a followed link runs it again. Refresh reads the selected
 * page ID and the reload token. When the scan fails the map stays empty, and the preview shows the
 * scan error instead.
 */
#include "TarnwickApp/Preview/PreviewDemoWindow.h"

#include "TarnwickCore/Preview/SitePreviewURL.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Text/UTF8.h"

#include <fmt/format.h>
#include <glibmm/main.h>

namespace tarnwick {

PreviewDemoWindow::PreviewDemoWindow(const std::filesystem::path& folder) {
    set_default_size(1200, 800);
    set_title("Tarnwick");

    reload_.set_icon_name("view-refresh-symbolic");
    reload_.set_tooltip_text("Refresh Preview");
    reload_.signal_clicked().connect([this] {
        // A fresh token differs from the last load's, so the preview loads again even when the
        // page is unchanged.
        reloadToken_ = UUID::random();
        refresh();
    });
    fence_.set_icon_name("edit-select-symbolic");
    fence_.set_tooltip_text("Corvallum");
    // The toggle's state reaches the preview only through refresh.
    fence_.signal_toggled().connect([this] { refresh(); });
    header_.pack_start(reload_);
    header_.pack_end(fence_);
    header_.set_title_widget(title_);
    set_titlebar(header_);
    set_child(preview_);

    preview_.container().overlay().onDragCompleted = [this](const CorvallumOverlayView::Rect& rect) {
        // This text stays until the next refresh puts the page title back.
        title_.set_text(fmt::format("Fence {:.0f} × {:.0f} at {:.0f}, {:.0f}", rect.width, rect.height, rect.x, rect.y));
    };

    auto scanned = SiteGraphBuilder().build(folder.lexically_normal());
    if (scanned) {
        siteMap_.emplace(std::move(*scanned));
        const auto& pages = siteMap_->pages();
        // index.html is preferred, then the first page. With no pages nothing is selected, and the
        // preview asks for a selection.
        if (siteMap_->page(u"index.html")) {
            selectedPageID_ = u"index.html";
        } else if (!pages.empty()) {
            selectedPageID_ = pages.front().id();
        }
    } else {
        scanError_ = scanned.error().description();
    }
    refresh();
}

void PreviewDemoWindow::refresh() {
    // An ID with no page in the map, or no map at all, gives an unavailable target.
    std::optional<SitePage> page = siteMap_ ? siteMap_->page(selectedPageID_) : std::nullopt;
    PreviewTarget target = page ? PreviewTarget::staticPage(page->id(), SitePreviewURL::url(*page))
                                : PreviewTarget::unavailable(scanError_.empty() ? u"Select a page to preview." : scanError_);
    std::string folderName = siteMap_ ? siteMap_->rootURL().filename().string() : std::string("Tarnwick");
    title_.set_text(page ? folderName + " — " + u8(page->relativePath()) : folderName);

    preview_.update({
        .previewTarget = target,
        .siteMap = siteMap_ ? &*siteMap_ : nullptr,
        .currentDocumentID = selectedPageID_,
        .reloadToken = reloadToken_,
        .onNavigateToPage =
            [this](const std::u16string& pageID) {
                selectedPageID_ = pageID;
                // Like the window's store: the selection changes now, the view updates right after.
                Glib::signal_idle().connect_once([this] { refresh(); });
                // Answering true lets the web view follow the link.
                return true;
            },
        .corvallumEnabled = fence_.get_active(),
    });
}

} // namespace tarnwick
