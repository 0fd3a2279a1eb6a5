#pragma once
#include <string>
#include <vector>

namespace tarnwick {

// The Git status of the opened site folder, as the status strip shows it.
struct GitStatusSnapshot {
    enum class State {
        dirty,         // `lines`: git's short-status lines, in git's order, exactly as printed
        unavailable,   // `message`: the status command failed; its trimmed error output
        noWorkspace,   // no site folder is open
        loading,       // a refresh is under way
        notRepository, // the folder lies in no repository
        clean,         // git reports nothing
    };

    State state = State::noWorkspace;
    std::vector<std::string> lines; // only for `dirty`
    std::string message;            // only for `unavailable`

    static GitStatusSnapshot dirty(std::vector<std::string> lines) { return {State::dirty, std::move(lines), {}}; }
    static GitStatusSnapshot unavailable(std::string message) { return {State::unavailable, {}, std::move(message)}; }
    static GitStatusSnapshot noWorkspace() { return {State::noWorkspace, {}, {}}; }
    static GitStatusSnapshot loading() { return {State::loading, {}, {}}; }
    static GitStatusSnapshot notRepository() { return {State::notRepository, {}, {}}; }
    static GitStatusSnapshot clean() { return {State::clean, {}, {}}; }

    std::string title() const;
    std::string detail() const;

    friend bool operator==(const GitStatusSnapshot&, const GitStatusSnapshot&) = default;
};

} // namespace tarnwick
