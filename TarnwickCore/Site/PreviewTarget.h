#pragma once
#include "TarnwickCore/Frontend/FrontendProjectKind.h"
#include "TarnwickCore/Text/URL.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace tarnwick {

// What the live preview shows for the current selection. Its equality decides when the
// preview reloads: equal targets never reload by themselves.
class PreviewTarget {
public:
    struct StaticPage {
        std::u16string pageID;
        URL url;  // SitePreviewURL::url(for:) of the page
        friend bool operator==(const StaticPage&, const StaticPage&) = default;
    };
    struct FrontendServer {
        FrontendProjectKind kind;
        URL url;
        friend bool operator==(const FrontendServer&, const FrontendServer&) = default;
    };
    struct Unavailable {
        std::u16string message;
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };
    using Value = std::variant<StaticPage, FrontendServer, Unavailable>;

    static PreviewTarget staticPage(std::u16string pageID, URL url) {
        return PreviewTarget(StaticPage{std::move(pageID), std::move(url)});
    }
    static PreviewTarget frontendServer(FrontendProjectKind kind, URL url) {
        return PreviewTarget(FrontendServer{kind, std::move(url)});
    }
    static PreviewTarget unavailable(std::u16string message) {
        return PreviewTarget(Unavailable{std::move(message)});
    }

    const Value& value() const { return value_; }
    const StaticPage* asStaticPage() const { return std::get_if<StaticPage>(&value_); }
    const FrontendServer* asFrontendServer() const { return std::get_if<FrontendServer>(&value_); }
    const Unavailable* asUnavailable() const { return std::get_if<Unavailable>(&value_); }

    // The URL of a page or a dev server; none for `unavailable`.
    std::optional<URL> url() const;

    friend bool operator==(const PreviewTarget&, const PreviewTarget&) = default;

private:
    explicit PreviewTarget(Value value) : value_(std::move(value)) {}
    Value value_;
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::PreviewTarget> {
    size_t operator()(const tarnwick::PreviewTarget& target) const noexcept;
};
