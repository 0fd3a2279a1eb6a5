#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// What one fetch did, written into the snapshot folder as "_tarnwick-fetch-manifest.json".
struct LiveSiteFetchManifest {
    static constexpr std::string_view fileName = "_tarnwick-fetch-manifest.json";

    // One reference that was looked at: stored (in downloadedAssets) or skipped with a note.
    struct Entry {
        std::u16string sourceURL;
        std::optional<std::u16string> relativePath;
        std::optional<std::int64_t> statusCode;
        std::optional<std::u16string> note;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::u16string sourceURL;
    std::u16string fetchedAt;
    std::u16string entryPage = u"index.html";
    std::vector<Entry> downloadedAssets;
    std::vector<Entry> skippedResources;

    // Pretty-printed JSON with sorted keys, absent optionals left out and every "/" inside a
    // string written as "\/".
    std::string encoded() const;
    // Reads JSON as encoded() writes it; nullopt when a required key is missing or mistyped.
    static std::optional<LiveSiteFetchManifest> decode(std::string_view json);

    friend bool operator==(const LiveSiteFetchManifest&, const LiveSiteFetchManifest&) = default;
};

} // namespace tarnwick
