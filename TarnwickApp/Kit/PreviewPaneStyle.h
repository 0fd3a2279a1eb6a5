#pragma once

namespace tarnwick {

// The look of the preview column's own parts (chips, capsules, the highlighted candidate row),
// installed once for the display on first use. Colours follow the theme's text colour, so the
// same rules read well in light and dark.
void ensurePreviewPaneStyle();

} // namespace tarnwick
