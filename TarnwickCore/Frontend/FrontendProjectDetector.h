#pragma once
#include "TarnwickCore/Frontend/FrontendProject.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick {

// Why a "package.json" could not be read or decoded.
struct FrontendDetectionError {
    std::u16string message;
    const std::u16string& description() const { return message; }
    friend bool operator==(const FrontendDetectionError&, const FrontendDetectionError&) = default;
};

// Finds a Vite React project from a folder's "package.json": a "dev" script that mentions
// vite, and the packages vite, react and react-dom among the dependencies.
struct FrontendProjectDetector {
    FrontendToolAvailability toolAvailability; // carried by every project detected

    explicit FrontendProjectDetector(FrontendToolAvailability toolAvailability)
        : toolAvailability(std::move(toolAvailability)) {}

    // No project (absent) when there is no manifest or it does not describe one; an error
    // when the manifest exists but cannot be read or is not the expected JSON.
    std::expected<std::optional<FrontendProject>, FrontendDetectionError> detect(const std::filesystem::path& rootURL) const;

    static constexpr const char16_t* corruptDataMessage =
        u"The data couldn\u2019t be read because it isn\u2019t in the correct format.";
};

} // namespace tarnwick
