#pragma once
#include "TarnwickCore/LiveFetch/LiveSiteFetchError.h"
#include "TarnwickCore/LiveFetch/LiveSiteFetchManifest.h"

#include <filesystem>
#include <string>
#include <variant>

namespace tarnwick {

// A finished fetch: the snapshot folder it made and the manifest it wrote there.
struct LiveSiteFetchResult {
    std::filesystem::path rootURL;
    LiveSiteFetchManifest manifest;

    friend bool operator==(const LiveSiteFetchResult&, const LiveSiteFetchResult&) = default;
};

// A fetch that ended without a snapshot: one of the fetcher's own errors, or the message of the
// network or file system as it reported it.
struct LiveSiteFetchFailure {
    std::variant<LiveSiteFetchError, std::u16string> reason;
    // The page request itself failed in the network (no connection, a refused port, a failed
    // secure handshake), as opposed to an answer that was not usable.
    bool pageUnreachable = false;

    std::u16string description() const {
        if (const auto* error = std::get_if<LiveSiteFetchError>(&reason)) return error->description();
        return std::get<std::u16string>(reason);
    }
    friend bool operator==(const LiveSiteFetchFailure&, const LiveSiteFetchFailure&) = default;
};

} // namespace tarnwick
