#pragma once
#include "TarnwickCore/Corvallum/CorvallumPreviewDirective.h"

#include <string>

namespace tarnwick {

// The script that makes the page show a directive: it first undoes every effect of earlier
// runs (restoring each changed element's exact `style` attribute), then finds each candidate's
// element again from its record and hides or outlines it, or adds a style rule for a
// `::before` or `::after`. Each candidate is applied on its own, so one the page cannot find
// leaves the others in effect.
struct CorvallumPreviewEffectScript {
    // The payload a directive becomes when it cannot be written as JSON: no candidates.
    static constexpr const char* fallbackPayload = R"({"candidates":[]})";

    // The JSON payload: the hidden candidates in order, then the highlighted one.
    static std::string payload(const CorvallumPreviewDirective& directive);
    static std::string script(const CorvallumPreviewDirective& directive);
};

} // namespace tarnwick
