#pragma once
#include "TarnwickApp/Views/Preview/CorvallumOverlayView.h"
#include "TarnwickApp/Views/Preview/CorvallumWebKitBridge.h"
#include "TarnwickApp/Views/Preview/PageInspectionWebKitBridge.h"
#include "TarnwickCore/Corvallum/CorvallumDOMRecord.h"
#include "TarnwickCore/Corvallum/CorvallumPreviewDirective.h"
#include "TarnwickCore/Corvallum/CorvallumRect.h"
#include "TarnwickCore/Inspection/PageInspectionModels.h"
#include "TarnwickCore/Preview/OneShotToken.h"
#include "TarnwickCore/Preview/PreviewScrollScripts.h"
#include "TarnwickCore/Site/PreviewTarget.h"
#include "TarnwickCore/Text/SharedText.h"
#include "TarnwickCore/Text/UUID.h"

#include <sigc++/connection.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitUserScript WebKitUserScript;
typedef struct _JSCValue JSCValue;
typedef struct _GError GError;

namespace tarnwick {

// Receives the records of one fence (an empty list when collecting failed), the fence in page
// CSS pixels, and the page the preview stood for when the fence ran. The records are handed
// over, not copied: a whole-page fence brings tens of thousands.
using CorvallumRecordsCallback =
    std::function<void(std::vector<CorvallumDOMRecord> records, const CorvallumRect& fence, const std::u16string& pageID)>;
// Receives a collected snapshot with the request token it answers.
using PageInspectionSnapshotCallback = std::function<void(const PageInspectionSnapshot& snapshot, const UUID& requestToken)>;
// Receives the text of a failed snapshot ("Page snapshot failed: ...") with the token it answers.
using PageInspectionErrorCallback = std::function<void(const std::u16string& message, const UUID& requestToken)>;

class CorvallumPreviewContainerView;
class SitePreviewSchemeHandler;

// The working half of the web preview: owns the scheme handler of its web view, decides when the
// view loads again and judges every navigation. Lives exactly as long as its WebPreviewView.
class WebPreviewCoordinator {
public:
    WebPreviewCoordinator();
    ~WebPreviewCoordinator();
    WebPreviewCoordinator(const WebPreviewCoordinator&) = delete;
    WebPreviewCoordinator& operator=(const WebPreviewCoordinator&) = delete;

    // Takes the web view into service: routes its "tarnwick-site" requests to the handler and
    // listens to its policy decisions. Called once, right after the view is made.
    void bind(CorvallumPreviewContainerView& container, WebKitWebView* webView);
    // Lets the web view go: its requests, signals and messages no longer reach this coordinator,
    // and answers still on their way are dropped. The destructor does it too.
    void unbind();

    const std::shared_ptr<SitePreviewSchemeHandler>& schemeHandler() const { return schemeHandler_; }

    // Loads `previewTarget` when it, `reloadToken` or the site's folder differs from those of
    // the last load (always on the first call); returns whether it loaded. Every site serves
    // its pages at the same addresses, so only the same page of the same site keeps the
    // reader's place.
    bool reloadIfNeeded(const PreviewTarget& previewTarget, const UUID& reloadToken,
                        const std::filesystem::path& siteRoot = {});

    // The page the preview stands for; compared by the navigation policy.
    std::optional<std::u16string> currentPageID;
    // Asked before the preview follows a main-frame navigation to another page of the site;
    // the navigation goes on exactly when it answers true. Absent: such navigations are cancelled.
    std::function<bool(const std::u16string& pageID)> onNavigateToPage;
    // Told, instead of following it, of a link to a page of the folder the site's list does not
    // hold yet (made since the folder was read), with its relative path.
    std::function<void(const std::u16string& relativePath)> onListPage;
    // Told when the preview starts or stops showing an HTML file of the site the editor cannot
    // follow (one the site's list never holds): its relative path, or none.
    std::function<void(const std::optional<std::u16string>& relativePath)> onShowsUneditablePage;
    const std::optional<std::u16string>& uneditablePage() const { return uneditablePage_; }

    // Told when a load of the preview was refused (nothing listens at its address), with the
    // address; it must not load anything before it returns.
    std::function<void(const std::string& uri)> onLoadRefused;

    // Told when the page was scrolled: once per burst, 80 ms after its last scroll event.
    std::function<void()> onPreviewScrolled;
    CorvallumRecordsCallback onCorvallumRecords;
    // The text a fence's records are mapped against (the editor's, of the page shown); absent, a
    // fence's records tell no start tags.
    std::function<SharedText()> corvallumSourceText;
    PageInspectionSnapshotCallback onPageInspectionSnapshot;
    PageInspectionErrorCallback onPageInspectionError;

    // One-shot requests: each acts once per new token; an absent token is ignored and a token
    // once acted on never acts again. A visible-area token fences only while `corvallumEnabled`
    // (it is used up all the same), and `skipVisibleAreaToken` uses one up without fencing.
    void handleVisibleAreaTokenIfChanged(const std::optional<UUID>& token, bool corvallumEnabled = true);
    void skipVisibleAreaToken(const std::optional<UUID>& token) { lastVisibleAreaToken_.accept(token); }
    void handlePageInspectionTokenIfChanged(const std::optional<UUID>& token);
    // Runs the effect script when `directive` differs from the one applied last (the first call
    // always runs, even for the empty directive).
    void handlePreviewDirectiveIfChanged(const CorvallumPreviewDirective& directive);
    void applyPreviewDirectiveToCurrentPage();

    // The fence road: a rectangle in the overlay's coordinates moved by the page's scroll
    // offset; the visible area; and the collection of one fence's records for the window.
    void runFenceForViewRect(const CorvallumOverlayView::Rect& rect);
    void runVisibleAreaFence();
    void runFenceAndDispatch(const CorvallumRect& fence);
    // Never fail: (0, 0), respectively the container's size at the top of the page, when the
    // page gives no usable answer.
    void currentScrollOffset(std::function<void(PreviewScrollScripts::Offset)> done);
    void currentViewportPageRect(std::function<void(CorvallumRect)> done);

    const std::optional<CorvallumPreviewDirective>& lastPreviewDirective() const { return lastPreviewDirective_; }

    // How long a page or dev-server load may wait for its answer before it is given up (the
    // web view itself never gives up on a server that accepts and stays silent). Tests shorten it.
    std::chrono::milliseconds loadTimeout{60'000};
    // Whether the load under way is still timed: from its start until its answer begins to arrive.
    bool timesTheLoad() const { return loadTimer_.connected(); }

    const std::optional<PreviewTarget>& lastPreviewTarget() const { return lastPreviewTarget_; }
    const std::optional<UUID>& lastReloadToken() const { return lastReloadToken_; }

    // Whether the preview is loading another target than the page it shows (from the load's
    // start until the web view has nothing left to load); a reload of the page shown is not.
    bool loadsNewTarget() const { return loadsNewTarget_; }
    // Told whenever `loadsNewTarget` changes.
    std::function<void()> onLoadsNewTargetChanged;

private:
    void setUneditablePage(std::optional<std::u16string> relativePath);
    std::optional<std::u16string> uneditablePage_;

    static int onDecidePolicy(WebKitWebView* webView, WebKitPolicyDecision* decision, int type, void* self);
    bool decideResponse(WebKitPolicyDecision* decision);
    static void onLoadChanged(WebKitWebView* webView, int event, void* self);
    static int onLoadFailed(WebKitWebView* webView, int event, char* failingURI, GError* error, void* self);
    static void onScrollMessage(WebKitUserContentManager* manager, JSCValue* value, void* self);
    void installScrollObserver();
    // Whether the web view shows the document at `url` (the part after "#" aside) and loads no
    // other: its address alone names a load still under way as soon as it is asked for.
    bool showsDocumentAt(const std::string& url) const;
    void setLoadsNewTarget(bool loads);
    // Gives the new document the position the reloaded one had, once both are known.
    void restoreScrollPosition();
    // How long a reloaded page may take to grow tall enough for its old position.
    static constexpr int restoreDeadlineMilliseconds = 10'000;
    // Runs `script` and drops its value and any failure.
    void evaluateIgnoringResult(const std::string& script);
    // What runs before the collector: the text the fence is mapped against, with its marked copy
    // when the document shown was not given that text yet.
    std::string sourceTreePrelude();

    std::shared_ptr<SitePreviewSchemeHandler> schemeHandler_;
    // The script that follows each page from its start for the collector, while bound.
    WebKitUserScript* parseFactsScript_ = nullptr;
    CorvallumWebKitBridge corvallumBridge_;
    PageInspectionWebKitBridge pageInspectionBridge_;
    WebKitWebView* webView_ = nullptr;
    CorvallumPreviewContainerView* container_ = nullptr;
    std::optional<PreviewTarget> lastPreviewTarget_;
    std::optional<UUID> lastReloadToken_;
    std::filesystem::path lastSiteRoot_;
    // The address of the document the web view last committed to (the part after "#" aside):
    // a reload reloads that document, whatever load was asked for after it.
    std::string committedURI_;
    bool loadsNewTarget_ = false;
    // A load failed and the web view is about to commit its error page; the document shown is
    // such an error page.
    bool errorPageComing_ = false;
    bool showsErrorPage_ = false;
    OneShotToken lastVisibleAreaToken_;
    OneShotToken lastPageInspectionToken_;
    std::optional<CorvallumPreviewDirective> lastPreviewDirective_;
    // The text whose marked copy the document shown holds, and its key; reset by every load.
    struct SentSource {
        SharedText text;
        uint64_t key = 0;
    };
    std::optional<SentSource> sentSource_;
    // Armed by each URL load, disarmed once that load has its answer or another load begins.
    sigc::connection loadTimer_;
    // The next load start is the one `reloadIfNeeded` asked for: arm the timer then.
    bool timeLoadOnStart_ = false;
    // Counts loads, so an answer about an older load is dropped.
    uint64_t loadGeneration_ = 0;
    // The reader's place in the page being reloaded: kept from the moment it is known until a
    // new document holds it (or the reader moved there), so a reload that comes before that
    // gives back the same place rather than the top of a document still being restored.
    std::optional<PreviewScrollScripts::Offset> restoreTarget_;
    // Expires with the coordinator, for callbacks that outlive it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarnwick
