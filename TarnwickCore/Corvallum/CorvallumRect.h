#pragma once
#include <cstddef>
#include <functional>

namespace tarnwick {

// A rectangle in CSS pixels of the page in document coordinates (viewport position plus
// scroll offset), so it keeps its numbers while the page scrolls.
struct CorvallumRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }

    // A negative extent, or one that is not a number, counts as 0.
    double area() const;
    // True unless both extents are positive (an extent that is not a number counts as 0).
    bool isEmpty() const;

    // Zero-sized at (larger x, larger y) when the rectangles do not overlap; touching edges
    // do not overlap.
    CorvallumRect intersection(const CorvallumRect& other) const;
    double overlapArea(const CorvallumRect& other) const;

    friend bool operator==(const CorvallumRect&, const CorvallumRect&) = default;
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::CorvallumRect> {
    size_t operator()(const tarnwick::CorvallumRect& r) const noexcept {
        std::hash<double> h;
        size_t seed = h(r.x);
        for (double v : {r.y, r.width, r.height}) seed ^= h(v) + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
        return seed;
    }
};
