#pragma once
#include "TarnwickCore/Frontend/TerminalOutputFilter.h"

#include <array>
#include <string>
#include <string_view>

namespace tarnwick {

// Watches a dev server's output for the words it prints once it serves: Vite's "ready in 312 ms"
// and its "Local:" address. The output comes in pieces cut anywhere and coloured (Vite colours
// "Local" and ":" apart), so the words are looked for in the text without its escape sequences,
// across the pieces.
class DevServerReadyScanner {
public:
    static constexpr std::array<std::u16string_view, 2> readyWords{u"ready in", u"Local:"};

    // Whether the ready words end in this piece of output (each time they are printed again).
    bool scan(std::u16string_view piece);
    // A new server: nothing of the last one's output is remembered.
    void reset();

private:
    TerminalOutputFilter filter_;
    // The end of the text so far, too short to hold any whole word: a word cut by the end of a
    // piece is found once the rest comes.
    std::u16string tail_;
};

} // namespace tarnwick
