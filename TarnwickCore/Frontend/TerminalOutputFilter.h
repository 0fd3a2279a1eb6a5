#pragma once
#include <string>
#include <string_view>

namespace tarnwick {

// Takes the terminal escape sequences (colours, cursor moves, window titles) out of a program's
// output as it arrives: a sequence cut between two pieces is still recognised, because the
// filter remembers where the last piece left off.
class TerminalOutputFilter {
public:
    // The text of `piece` without the escape sequences in it or continued from the piece before.
    std::u16string feed(std::u16string_view piece);
    // Forgets a sequence left open: the next piece starts as plain text.
    void reset() { state_ = State::text; }

    // The whole of a program's output, as text to read.
    static std::u16string plainText(std::u16string_view output);

private:
    enum class State {
        text,
        escape,               // after ESC
        controlSequence,      // after ESC [: parameters and intermediates up to one final character
        intermediates,        // after ESC and intermediate characters, up to one final character
        operatingSystem,      // after ESC ]: up to BEL or ESC backslash
        operatingSystemEscape // ESC inside an operating-system command
    };
    State state_ = State::text;
};

} // namespace tarnwick
