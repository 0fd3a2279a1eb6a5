#include "TarnwickCore/Corvallum/CorvallumRect.h"

#include <algorithm>

namespace tarnwick {

namespace {
// Written as "not greater than" so that NaN counts as no extent at all.
double positiveOrZero(double v) { return v > 0 ? v : 0; }
} // namespace

double CorvallumRect::area() const {
    double w = positiveOrZero(width), h = positiveOrZero(height);
    if (w == 0 || h == 0) return 0; // avoids infinity times zero
    return w * h;
}

bool CorvallumRect::isEmpty() const { return !(width > 0 && height > 0); }

CorvallumRect CorvallumRect::intersection(const CorvallumRect& other) const {
    double left = std::max(x, other.x);
    double top = std::max(y, other.y);
    double right = std::min(maxX(), other.maxX());
    double bottom = std::min(maxY(), other.maxY());
    // Comparisons with NaN are false, so an undefined edge gives the zero-sized result.
    if (!(right > left) || !(bottom > top)) return {left, top, 0, 0};
    return {left, top, right - left, bottom - top};
}

double CorvallumRect::overlapArea(const CorvallumRect& other) const {
    CorvallumRect r = intersection(other);
    return r.area();
}

} // namespace tarnwick
