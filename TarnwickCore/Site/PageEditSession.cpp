/*
 * Compares the current and baseline texts by canonical equivalence, not by code units.
 */
#include "TarnwickCore/Site/PageEditSession.h"

namespace tarnwick {

bool PageEditSession::hasChangesFromOpenedBaseline() const {
    return !SharedText::canonicallyEquivalent(currentText_, openedBaselineText_);
}

} // namespace tarnwick
