#pragma once
#include <optional>
#include <string>

namespace tarnwick {

// The application's accent and theme rules (a part of the one style sheet) and its light/dark
// choice, shared by every window, so a settings change restyles all of them at once.
class ThemeController {
public:
    struct RGB {
        double red = 0, green = 0, blue = 0;
        bool operator==(const RGB&) const = default;
    };

    // Adds the rules to the style sheet. Call once GTK is initialised.
    ThemeController();

    // none follows the desktop's own preference (as it was when the application started).
    void setPreferDark(std::optional<bool> preferDark);
    void setAccent(RGB accent);

    std::optional<bool> preferDark() const { return preferDark_; }
    RGB accent() const { return accent_; }
    // The stylesheet now in force, for tests.
    const std::string& css() const { return css_; }

    // The text colour for a label drawn on `fill`: white or near-black, whichever stands out
    // more (a light accent such as the brand's sky takes dark text).
    static RGB textColourOn(RGB fill);
    // The contrast ratio of two colours, 1 to 21, as the accessibility guidelines define it.
    static double contrastRatio(RGB a, RGB b);

    // The brand colour (red 0.35, green 0.72, blue 1.0).
    static constexpr RGB brand{0.35, 0.72, 1.0};

private:
    void reload();

    bool desktopPrefersDark_ = false;
    std::optional<bool> preferDark_;
    RGB accent_ = brand;
    std::string css_;
};

} // namespace tarnwick
