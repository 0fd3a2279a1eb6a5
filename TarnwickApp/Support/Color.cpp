/*
 * Keeps the brand colour as one shared static, built on first use.
 */
#include "TarnwickApp/Support/Color.h"

namespace tarnwick {

const Color& Color::tarnwickSky() {
    static const Color sky{0.35, 0.72, 1.0, 1.0};
    return sky;
}

} // namespace tarnwick
