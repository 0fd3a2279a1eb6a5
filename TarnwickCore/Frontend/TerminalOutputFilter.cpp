/*
 * Strips terminal escape sequences from text with a small state machine whose state survives
 * between calls, so feed can take a program's output in arbitrary pieces, while plainText runs a
 * fresh filter over one whole text. Every character of a sequence is dropped, its introducer and
 * final character included. All other characters are copied in order.
 */
#include "TarnwickCore/Frontend/TerminalOutputFilter.h"

namespace tarnwick {

namespace {
constexpr char16_t escapeCharacter = u'\x1b';
constexpr char16_t bell = u'\a';
bool isIntermediate(char16_t c) { return c >= 0x20 && c <= 0x2F; }
bool isFinal(char16_t c) { return c >= 0x40 && c <= 0x7E; }
} // namespace

std::u16string TerminalOutputFilter::feed(std::u16string_view piece) {
    std::u16string out;
    out.reserve(piece.size());
    for (char16_t c : piece) {
        switch (state_) {
        case State::text:
            // ESC itself is never copied. For example, ESC [ 3 1 m is dropped whole, because '3'
            // and '1' lie below 0x40 and 'm' is a final character, so u"\x1b[31mred" yields
            // u"red".
            if (c == escapeCharacter) state_ = State::escape;
            else out.push_back(c);
            break;
        case State::escape:
            if (c == u'[') state_ = State::controlSequence;
            else if (c == u']') state_ = State::operatingSystem;
            else if (isIntermediate(c)) state_ = State::intermediates;
            else state_ = State::text;  // a two-character escape: this was its final character
            break;
        case State::controlSequence:
            if (isFinal(c)) state_ = State::text;
            break;
        case State::intermediates:
            if (!isIntermediate(c)) state_ = State::text;
            break;
        case State::operatingSystem:
            if (c == bell) state_ = State::text;
            else if (c == escapeCharacter) state_ = State::operatingSystemEscape;
            break;
        case State::operatingSystemEscape:
            if (c == u'\\' || c == bell) state_ = State::text;
            else if (c != escapeCharacter) state_ = State::operatingSystem;
            break;
        }
    }
    return out;
}

std::u16string TerminalOutputFilter::plainText(std::u16string_view output) {
    TerminalOutputFilter filter;
    return filter.feed(output);
}

} // namespace tarnwick
