#include "TarnwickCore/Site/PageEditSession.h"

#include "TarnwickCore/Text/TextUtilities.h"

namespace tarnwick {

bool PageEditSession::hasChangesFromOpenedBaseline() const {
    return !TextUtilities::canonicallyEquivalent(currentText_, openedBaselineText_);
}

} // namespace tarnwick
