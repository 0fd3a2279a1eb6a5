/*
 * Turns a status snapshot into the status strip's two texts: a short title, and a detail that
 * shows the first three status lines for a dirty repository or the error message for a failed
 * command.
 */
#include "TarnwickApp/Git/GitStatusSnapshot.h"

namespace tarnwick {

std::string GitStatusSnapshot::title() const {
    switch (state) {
    case State::dirty:
        // The count sets the plural: one line gives "1 Git change", four give "4 Git changes".
        return std::to_string(lines.size()) + " Git change" + (lines.size() == 1 ? "" : "s");
    case State::unavailable: return "Git unavailable";
    case State::noWorkspace: return "No workspace";
    case State::loading: return "Checking Git";
    case State::notRepository: return "Not a Git repo";
    case State::clean: return "Git clean";
    }
    return {};
}

std::string GitStatusSnapshot::detail() const {
    switch (state) {
    case State::dirty: {
        std::string out;
        // With five lines, the first three are joined by newlines, with no trailing newline.
        for (size_t i = 0; i < lines.size() && i < 3; ++i) {
            if (i > 0) out += '\n';
            out += lines[i];
        }
        return out;
    }
    case State::unavailable: return message;
    case State::noWorkspace: return "Open a local site folder.";
    case State::loading: return "Reading repository status.";
    case State::notRepository: return "The selected folder is not inside a Git repository.";
    case State::clean: return "No tracked or untracked changes.";
    }
    return {};
}

} // namespace tarnwick
