/*
 * Looks up an engine feature by its identifier in WebKit's full feature list and sets it on the
 * given settings, answering whether any feature had that identifier.
 */
#include "TarnwickApp/Views/Preview/WebKitFeatureSwitch.h"

namespace tarnwick {

bool setWebKitFeature(WebKitSettings* settings, std::string_view identifier, bool enabled) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    bool found = false;
    // The loop stops at the first match, so an unknown identifier walks the whole list and returns
    // false.
    for (gsize i = 0; i < webkit_feature_list_get_length(features) && !found; ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::string_view(webkit_feature_get_identifier(feature)) != identifier) continue;
        webkit_settings_set_feature_enabled(settings, feature, enabled);
        found = true;
    }
    webkit_feature_list_unref(features);
    return found;
}

} // namespace tarnwick
