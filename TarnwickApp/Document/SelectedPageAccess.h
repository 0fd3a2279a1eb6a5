#pragma once
#include "TarnwickApp/Document/PageDocument.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

// How a job of the selected page (its saving, its file's checks) finds the page: the workspace
// fills it in.
struct SelectedPageAccess {
    // The open site's folder; none while no site is open.
    std::function<std::optional<std::filesystem::path>()> root;
    std::function<std::optional<std::u16string>()> selectedPageID;
    // The selected page's file; none without a selected document.
    std::function<std::optional<std::filesystem::path>()> selectedFile;
    // The opened document of the selected page, or of another by id; null when it has none.
    std::function<PageDocument*()> selectedDocument;
    std::function<PageDocument*(const std::u16string& pageID)> document;
};

} // namespace tarnwick
