#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class SiteRouteResolver;

// Judges a navigation in the preview: a main-frame navigation to another page of the open site
// must first ask the window to select that page; everything else loads as it is. Frames never
// ask, so a page holding a frame of another site page can be previewed.
struct PreviewNavigationPolicy {
    struct Decision {
        enum class Kind {
            allow,
            askWindow,
            // A page of the folder the site's list does not hold yet (made since the folder was
            // read): the window reads the folder again and selects it; the preview waits for that.
            askWindowToList,
            // An HTML file the site's list never holds (reached through a symbolic link, or in a
            // folder the scan passes over): it loads, but the editor cannot follow it there.
            allowUneditable,
        };
        Kind kind = Kind::allow;
        // The page to ask the window about (askWindow), or the file's relative path
        // (askWindowToList, allowUneditable).
        std::u16string pageID;
        friend bool operator==(const Decision&, const Decision&) = default;
    };

    // `url` is the navigation's URL text (empty when it has none); `resolver` the scheme
    // handler's current resolver (null while no site is open); `currentPageID` the page the
    // preview stands for.
    static Decision decide(std::string_view url, bool isMainFrame, const SiteRouteResolver* resolver,
                           const std::optional<std::u16string>& currentPageID);
};

} // namespace tarnwick
