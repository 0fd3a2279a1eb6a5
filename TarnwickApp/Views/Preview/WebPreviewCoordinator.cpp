#include "TarnwickApp/Views/Preview/WebPreviewCoordinator.h"

#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickApp/Views/Preview/CorvallumPreviewContainerView.h"
#include "TarnwickApp/Views/Preview/SitePreviewScheme.h"
#include "TarnwickApp/Views/Preview/WebScriptEvaluator.h"
#include "TarnwickCore/Corvallum/CorvallumParseFactsScript.h"
#include "TarnwickCore/Corvallum/CorvallumPreviewEffectScript.h"
#include "TarnwickCore/Corvallum/CorvallumSelection.h"
#include "TarnwickCore/Corvallum/CorvallumSourceMarks.h"
#include "TarnwickCore/Corvallum/CorvallumSourceTreeScript.h"
#include "TarnwickCore/Preview/PreviewNavigationPolicy.h"
#include "TarnwickCore/Preview/PreviewReloadRule.h"
#include "TarnwickCore/Preview/SitePreviewSchemeHandler.h"

#include "TarnwickCore/Text/UTF8.h"

#include <fmt/format.h>
#include <glibmm/main.h>
#include <webkit/webkit.h>

#include <utility>

namespace tarnwick {

WebPreviewCoordinator::WebPreviewCoordinator() : schemeHandler_(std::make_shared<SitePreviewSchemeHandler>()) {}

WebPreviewCoordinator::~WebPreviewCoordinator() { unbind(); }

void WebPreviewCoordinator::unbind() {
    loadTimer_.disconnect();
    // Answers still on their way find this token expired, not a coordinator without a view.
    alive_ = std::make_shared<bool>(true);
    committedURI_.clear();
    loadsNewTarget_ = false;
    errorPageComing_ = showsErrorPage_ = false;
    if (!webView_) return;
    WebKitUserContentManager* scripts = webkit_web_view_get_user_content_manager(webView_);
    g_signal_handlers_disconnect_by_data(scripts, this);
    webkit_user_content_manager_unregister_script_message_handler(scripts, PreviewScrollScripts::scrollMessageName.data(), nullptr);
    if (parseFactsScript_) {
        webkit_user_content_manager_remove_script(scripts, parseFactsScript_);
        webkit_user_script_unref(std::exchange(parseFactsScript_, nullptr));
    }
    g_signal_handlers_disconnect_by_data(webView_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_network_session(webView_), this);
    SitePreviewScheme::detach(webView_);
    if (container_) {
        container_->overlay().onDragCompleted = nullptr;
        container_->overlay().onScroll = nullptr;
    }
    container_ = nullptr;
    g_object_unref(std::exchange(webView_, nullptr));
}

void WebPreviewCoordinator::bind(CorvallumPreviewContainerView& container, WebKitWebView* webView) {
    container_ = &container;
    webView_ = WEBKIT_WEB_VIEW(g_object_ref(webView));
    SitePreviewScheme::attach(webView_, schemeHandler_);
    g_signal_connect(webView_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(webView_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(webView_, "load-failed", G_CALLBACK(onLoadFailed), this);
    WebKitUserContentManager* scripts = webkit_web_view_get_user_content_manager(webView_);
    const std::string message = std::string(PreviewScrollScripts::scrollMessageName);
    webkit_user_content_manager_register_script_message_handler(scripts, message.c_str(), nullptr);
    g_signal_connect(scripts, ("script-message-received::" + message).c_str(), G_CALLBACK(onScrollMessage), this);
    // Before any script of the page, in a world of its own, for every page this view loads.
    const std::string world(CorvallumParseFactsScript::worldName);
    parseFactsScript_ = webkit_user_script_new_for_world(CorvallumParseFactsScript::source().c_str(),
                                                         WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, parseFactsScript_);
    std::weak_ptr<bool> alive = alive_;
    container.overlay().onDragCompleted = [this, alive](const CorvallumOverlayView::Rect& rect) {
        if (!alive.expired()) runFenceForViewRect(rect);
    };
    container.overlay().onScroll = [this, alive](double dx, double dy, CorvallumOverlayView::Point at) {
        if (alive.expired() || !webView_) return;
        // The overlay lies exactly over the web view: its point is the page's viewport point.
        evaluateIgnoringResult(PreviewScrollScripts::scrollByScript(dx, dy, at.x, at.y));
    };
    // The pages shown here run their own scripts, a fetched live site's included: none of them
    // may save a file into the user's folders, so every download this view starts is cancelled.
    g_signal_connect(webkit_web_view_get_network_session(webView_), "download-started",
                     G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer self) {
                         if (webkit_download_get_web_view(download) == static_cast<WebPreviewCoordinator*>(self)->webView_) {
                             webkit_download_cancel(download);
                         }
                     }),
                     this);
}

bool WebPreviewCoordinator::reloadIfNeeded(const PreviewTarget& previewTarget, const UUID& reloadToken,
                                           const std::filesystem::path& siteRoot) {
    if (!webView_) return false;
    const bool sameSite = lastPreviewTarget_ && lastSiteRoot_ == siteRoot;
    if (sameSite && !PreviewReloadRule::needsLoad(lastPreviewTarget_, lastReloadToken_, previewTarget, reloadToken))
        return false;
    const bool samePage = sameSite && *lastPreviewTarget_ == previewTarget;
    if (!samePage) setUneditablePage(std::nullopt);
    lastPreviewTarget_ = previewTarget;
    lastReloadToken_ = reloadToken;
    lastSiteRoot_ = siteRoot;
    auto load = PreviewReloadRule::load(previewTarget);
    loadTimer_.disconnect();
    timeLoadOnStart_ = false;
    const uint64_t generation = ++loadGeneration_;
    // The error page of a load that failed before has not come yet; this load replaces it.
    errorPageComing_ = false;
    // The web view's reload of an error page may show that error page again without asking
    // the address anew (a dev server that did not listen yet would then never be shown): the
    // address is loaded again instead.
    if (const auto* url = std::get_if<URL>(&load);
        url && samePage && !showsErrorPage_ && showsDocumentAt(url->absoluteString())) {
        // The preview's own reload of the page it shows (a save, Refresh Preview): the reader
        // keeps their place. The page's scroll position is asked for first (the page answers
        // before it starts the reload) and given back once the new document has loaded;
        // reloading, not loading the address again, keeps the part after "#", a slide deck's
        // current slide for one. While an earlier reload's place is still being given back,
        // the page shows the top of its new document: that place stands.
        if (restoreTarget_) {
            evaluateIgnoringResult(PreviewScrollScripts::markReplacedScript());
        } else {
            std::weak_ptr<bool> alive = alive_;
            WebScriptEvaluator::evaluate(webView_, PreviewScrollScripts::scrollOffsetBeforeReloadScript(),
                                         [this, alive, generation](ScriptEvaluation answer) {
                                             if (alive.expired() || generation != loadGeneration_) return;
                                             auto offset = answer ? PreviewScrollScripts::decodeScrollOffset(*answer) : std::nullopt;
                                             // The new document starts at the top anyway.
                                             if (!offset || (offset->x == 0 && offset->y == 0)) return;
                                             restoreTarget_ = offset;
                                             if (!webkit_web_view_is_loading(webView_)) restoreScrollPosition();
                                         });
        }
        timeLoadOnStart_ = true;
        webkit_web_view_reload(webView_);
        return true;
    }
    // Another page, or another site's: it starts at the top.
    restoreTarget_.reset();
    setLoadsNewTarget(true);
    if (const auto* url = std::get_if<URL>(&load)) {
        // A dev server that accepts the connection and never answers would keep the preview
        // loading for good: once this load has begun, give up on it after the time-out. The
        // clock starts when the load does, so a slow start of the web process costs nothing.
        timeLoadOnStart_ = true;
        webkit_web_view_load_uri(webView_, url->absoluteString().c_str());
    } else {
        webkit_web_view_load_html(webView_, std::get<std::string>(load).c_str(), nullptr);
    }
    return true;
}

void WebPreviewCoordinator::onLoadChanged(WebKitWebView* webView, int event, void* data) {
    auto* self = static_cast<WebPreviewCoordinator*>(data);
    if (event == WEBKIT_LOAD_STARTED && self->timeLoadOnStart_) {
        self->timeLoadOnStart_ = false;
        self->loadTimer_ = Glib::signal_timeout().connect(
            [self] {
                webkit_web_view_stop_loading(self->webView_);
                return false;
            },
            static_cast<unsigned>(self->loadTimeout.count()));
    }
    // Committed: the answer has begun to arrive. A load that ends without one (it failed, or a
    // newer load replaced it) disarms the timer only when nothing else is loading.
    if (event == WEBKIT_LOAD_COMMITTED || (event == WEBKIT_LOAD_FINISHED && !webkit_web_view_is_loading(webView))) {
        self->loadTimer_.disconnect();
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        self->showsErrorPage_ = std::exchange(self->errorPageComing_, false);
        const char* uri = webkit_web_view_get_uri(webView);
        std::string_view committed(uri ? uri : "");
        self->committedURI_ = committed.substr(0, committed.find('#'));
        // A new document holds no text's tree.
        self->sentSource_.reset();
    }
    if (event == WEBKIT_LOAD_FINISHED && !webkit_web_view_is_loading(webView)) self->setLoadsNewTarget(false);
    if (event == WEBKIT_LOAD_FINISHED) {
        // A finished load may be one the reload replaced; the old document, marked as
        // replaced, then leaves the place for the next finished load to give back.
        self->restoreScrollPosition();
        // A new document has neither the observer nor the effects of the last directive. The
        // observer is installed after every load, even while an earlier install is still
        // pending: the script's own flag makes a second install in one document harmless.
        self->installScrollObserver();
        self->applyPreviewDirectiveToCurrentPage();
    }
}

int WebPreviewCoordinator::onLoadFailed(WebKitWebView*, int, char* failingURI, GError* error, void* data) {
    auto* self = static_cast<WebPreviewCoordinator*>(data);
    // A load replaced by another or given up shows no error page; any other failure commits
    // one right after this, which a reload must not take for the page.
    if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) self->errorPageComing_ = true;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) && self->onLoadRefused) {
        auto refused = self->onLoadRefused;
        refused(failingURI ? failingURI : "");
    }
    return FALSE;  // WebKit's own error page says what went wrong
}

void WebPreviewCoordinator::restoreScrollPosition() {
    if (!restoreTarget_ || !webView_) return;
    // Not at once: a page still laying out, or one whose images, fonts or scripts make it
    // taller later, would clamp the position or lose it at its first paint. The page script
    // tries until the page holds the place, the reader moves, or the deadline passes.
    const uint64_t generation = loadGeneration_;
    std::weak_ptr<bool> alive = alive_;
    WebScriptEvaluator::evaluateAsync(
        webView_, PreviewScrollScripts::restoreScrollScript(restoreTarget_->x, restoreTarget_->y, restoreDeadlineMilliseconds),
        [this, alive, generation](ScriptEvaluation answer) {
            if (alive.expired() || generation != loadGeneration_) return;
            if (answer && *answer && (*answer)->kind == ScriptValue::Kind::text && (*answer)->text == "done")
                restoreTarget_.reset();
        });
}

bool WebPreviewCoordinator::showsDocumentAt(const std::string& url) const {
    // While another page's load is under way the web view's address is already that page's,
    // yet a reload would reload the document still shown, and the preview would end on the
    // page the reader left. The page shown may also have moved its own address (history).
    const char* shown = webView_ ? webkit_web_view_get_uri(webView_) : nullptr;
    if (!shown || committedURI_ != url) return false;
    std::string_view current(shown);
    current = current.substr(0, current.find('#'));
    return current == url;
}

void WebPreviewCoordinator::setLoadsNewTarget(bool loads) {
    if (loadsNewTarget_ == loads) return;
    loadsNewTarget_ = loads;
    if (auto changed = onLoadsNewTargetChanged) changed();
}

// --- Page scripts -----------------------------------------------------------------------------

void WebPreviewCoordinator::evaluateIgnoringResult(const std::string& script) {
    if (!webView_) return;
    WebScriptEvaluator::evaluate(webView_, script, [](ScriptEvaluation) {});
}

void WebPreviewCoordinator::installScrollObserver() {
    static const std::string script = PreviewScrollScripts::scrollObserverScript();
    evaluateIgnoringResult(script);
}

void WebPreviewCoordinator::onScrollMessage(WebKitUserContentManager*, JSCValue*, void* data) {
    auto* self = static_cast<WebPreviewCoordinator*>(data);
    if (auto scrolled = self->onPreviewScrolled) scrolled();
}

void WebPreviewCoordinator::handleVisibleAreaTokenIfChanged(const std::optional<UUID>& token, bool corvallumEnabled) {
    if (!lastVisibleAreaToken_.accept(token) || !webView_ || !corvallumEnabled) return;
    runVisibleAreaFence();
}

void WebPreviewCoordinator::handlePageInspectionTokenIfChanged(const std::optional<UUID>& token) {
    if (!lastPageInspectionToken_.accept(token) || !webView_) return;
    UUID requestToken = *token;
    std::weak_ptr<bool> alive = alive_;
    pageInspectionBridge_.collectSnapshot(webView_, [this, alive, requestToken](PageInspectionWebKitBridge::Snapshot snapshot) {
        if (alive.expired()) return;
        if (snapshot) {
            if (auto apply = onPageInspectionSnapshot) apply(*snapshot, requestToken);
        } else if (auto fail = onPageInspectionError) {
            fail(u"Page snapshot failed: " + u16(snapshot.error().description()), requestToken);
        }
    });
}

void WebPreviewCoordinator::handlePreviewDirectiveIfChanged(const CorvallumPreviewDirective& directive) {
    if (lastPreviewDirective_ && *lastPreviewDirective_ == directive) return;
    lastPreviewDirective_ = directive;
    applyPreviewDirectiveToCurrentPage();
}

void WebPreviewCoordinator::applyPreviewDirectiveToCurrentPage() {
    if (!webView_ || !lastPreviewDirective_) return;
    evaluateIgnoringResult(CorvallumPreviewEffectScript::script(*lastPreviewDirective_));
}

// --- Fence road -------------------------------------------------------------------------------

void WebPreviewCoordinator::runFenceForViewRect(const CorvallumOverlayView::Rect& rect) {
    if (!webView_ || !container_) return;
    // The overlay lies exactly over the web view; translate all the same, so a point means the
    // same spot of the page whatever the layout does.
    graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(rect.x), static_cast<float>(rect.y));
    graphene_point_t inWebView = origin;
    if (!gtk_widget_compute_point(GTK_WIDGET(container_->overlay().gobj()), GTK_WIDGET(webView_), &origin, &inWebView))
        inWebView = origin;
    CorvallumRect viewRect{inWebView.x, inWebView.y, rect.width, rect.height};
    std::weak_ptr<bool> alive = alive_;
    currentScrollOffset([this, alive, viewRect](PreviewScrollScripts::Offset offset) {
        if (alive.expired()) return;
        runFenceAndDispatch({viewRect.x + offset.x, viewRect.y + offset.y, viewRect.width, viewRect.height});
    });
}

void WebPreviewCoordinator::runVisibleAreaFence() {
    std::weak_ptr<bool> alive = alive_;
    currentViewportPageRect([this, alive](CorvallumRect fence) {
        if (!alive.expired()) runFenceAndDispatch(fence);
    });
}

void WebPreviewCoordinator::runFenceAndDispatch(const CorvallumRect& fence) {
    // The page is read now, after the scroll or viewport question was answered.
    if (!webView_ || !currentPageID) return;
    std::u16string pageID = *currentPageID;
    CorvallumSelection selection{pageID, pageID, fence};
    std::weak_ptr<bool> alive = alive_;
    corvallumBridge_.collectDOMRecords(
        webView_, selection,
        [this, alive, fence, pageID](CorvallumWebKitBridge::Records records) {
            if (alive.expired()) return;
            auto dispatch = onCorvallumRecords;
            if (!dispatch) return;
            // A failed collection still answers the fence, with no records.
            if (records) dispatch(std::move(*records), fence, pageID);
            else dispatch({}, fence, pageID);
        },
        sourceTreePrelude());
}

std::string WebPreviewCoordinator::sourceTreePrelude() {
    if (!corvallumSourceText) return {};
    SharedText text = corvallumSourceText();
    if (sentSource_ && sentSource_->text == text) return CorvallumSourceTreeScript::prelude(sentSource_->key, std::nullopt);
    const std::u16string whole = text.string();
    const uint64_t key = CorvallumSourceMarks::key(whole);
    sentSource_ = SentSource{std::move(text), key};
    return CorvallumSourceTreeScript::prelude(key, CorvallumSourceMarks::markedCopy(whole));
}

void WebPreviewCoordinator::currentScrollOffset(std::function<void(PreviewScrollScripts::Offset)> done) {
    if (!webView_) {
        done({});
        return;
    }
    WebScriptEvaluator::evaluate(webView_, PreviewScrollScripts::scrollOffsetScript(), [done = std::move(done)](ScriptEvaluation answer) {
        done(answer ? PreviewScrollScripts::decodeScrollOffset(*answer).value_or(PreviewScrollScripts::Offset{}) : PreviewScrollScripts::Offset{});
    });
}

void WebPreviewCoordinator::currentViewportPageRect(std::function<void(CorvallumRect)> done) {
    if (!webView_) {
        done({});
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    WebScriptEvaluator::evaluate(webView_, PreviewScrollScripts::viewportScript(), [this, alive, done = std::move(done)](ScriptEvaluation answer) {
        std::optional<CorvallumRect> viewport;
        if (answer) viewport = PreviewScrollScripts::decodeViewport(*answer);
        if (!viewport) {
            // The top of the page, as large as the preview.
            viewport = CorvallumRect{};
            if (!alive.expired() && container_) {
                viewport->width = container_->get_width();
                viewport->height = container_->get_height();
            }
        }
        done(*viewport);
    });
}

int WebPreviewCoordinator::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, int type, void* self) {
    // Which frame a navigation action is for is not told before its response arrives, so
    // navigations are judged at the response of their main resource; frames never ask.
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    return static_cast<WebPreviewCoordinator*>(self)->decideResponse(decision) ? TRUE : FALSE;
}

void WebPreviewCoordinator::setUneditablePage(std::optional<std::u16string> relativePath) {
    if (uneditablePage_ == relativePath) return;
    uneditablePage_ = std::move(relativePath);
    if (onShowsUneditablePage) onShowsUneditablePage(uneditablePage_);
}

bool WebPreviewCoordinator::decideResponse(WebKitPolicyDecision* decision) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    bool isMainFrame = webkit_response_policy_decision_is_main_frame_main_resource(response);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    auto resolver = schemeHandler_->resolver();
    auto verdict = PreviewNavigationPolicy::decide(uri ? uri : "", isMainFrame, resolver.get(), currentPageID);

    bool proceed = true;
    if (verdict.kind == PreviewNavigationPolicy::Decision::Kind::askWindow) {
        // The window may save the current page before it answers; it is asked synchronously,
        // and may even tear this preview down meanwhile.
        std::weak_ptr<bool> alive = alive_;
        auto ask = onNavigateToPage;
        proceed = ask && ask(verdict.pageID);
        if (alive.expired()) proceed = false;
        else if (proceed) currentPageID = verdict.pageID;
    } else if (verdict.kind == PreviewNavigationPolicy::Decision::Kind::askWindowToList) {
        // The preview stays where it is; the window lists the page and selects it, and the
        // preview then shows it as the editor's page.
        proceed = false;
        if (onListPage) {
            auto list = onListPage;
            std::u16string path = verdict.pageID;
            // Not from inside the web view's decision: the window may tear this preview down.
            BackgroundTask::post(g_main_context_get_thread_default(), [alive = std::weak_ptr(alive_), list, path] {
                if (!alive.expired()) list(path);
            });
        }
    }
    if (isMainFrame && proceed) {
        setUneditablePage(verdict.kind == PreviewNavigationPolicy::Decision::Kind::allowUneditable
                              ? std::optional(verdict.pageID)
                              : std::nullopt);
    }
    // What the web view cannot show is not shown: the preview never starts a download into the
    // user's folders.
    if (proceed && webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return true;
}

} // namespace tarnwick
