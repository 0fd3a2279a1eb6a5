/*
 * Provides a shared snapshot, built once, with empty fields and its file state marked unavailable.
 */
#include "TarnwickApp/Git/FileGitSnapshot.h"

namespace tarnwick {

const FileGitSnapshot& FileGitSnapshot::noSelection() {
    static const FileGitSnapshot snapshot{
        {}, {}, FileState::unavailable("No page selected."), std::nullopt, {}, {}};
    return snapshot;
}

} // namespace tarnwick
