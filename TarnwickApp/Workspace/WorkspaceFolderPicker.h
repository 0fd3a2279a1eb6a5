#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

// What a folder chooser shows. The texts are the store's; how the chooser looks is the window's.
struct WorkspaceFolderRequest {
    std::u16string title{};          // window title; empty for the chooser's own
    std::u16string prompt{};         // the accept button
    std::u16string message{};        // the line explaining the choice
    std::u16string suggestedName{};  // pre-filled name of a new folder; empty to choose an existing one
    bool canCreateDirectories = false;
};

// The window's folder choosers, through which the store asks the user for a folder. Each call
// answers once, on the main thread, with the chosen folder or nothing when cancelled.
class WorkspaceFolderPicker {
public:
    using Completion = std::function<void(std::optional<std::filesystem::path>)>;
    virtual ~WorkspaceFolderPicker() = default;

    // One existing folder (no files, no multiple selection).
    virtual void chooseExistingFolder(const WorkspaceFolderRequest& request, Completion done) = 0;
    // A location and name for a folder that is to be made.
    virtual void chooseNewFolder(const WorkspaceFolderRequest& request, Completion done) = 0;
};

} // namespace tarnwick
