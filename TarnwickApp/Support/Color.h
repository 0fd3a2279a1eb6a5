#pragma once

namespace tarnwick {

// A colour in the sRGB colour space, components and opacity from 0 to 1.
struct Color {
    double red = 0, green = 0, blue = 0, opacity = 1;

    // The brand colour: sky blue, 0.35, 0.72, 1.0.
    static const Color& tarnwickSky();

    Color withOpacity(double value) const { return {red, green, blue, value}; }
    friend bool operator==(const Color&, const Color&) = default;
};

} // namespace tarnwick
