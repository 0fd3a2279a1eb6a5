#pragma once
#include "TarnwickApp/Support/FileWriteQueue.h"

#include <string>
#include <string_view>

namespace tarnwick {

// What leaving the current page would do: the action that waits for the user's answer.
enum class LeavePageAction {
    closeWindow,     // closing the window or quitting
    selectDocument,  // showing another page or source file
    openSite,        // opening another folder as the window's site
    createPage,      // creating a new page, which is then shown
};

enum class UnsavedChangesAnswer {
    saveAgain,  // try the save once more (over another program's change, when that stopped it);
                // on success the action goes ahead
    discard,    // give up the text that is not on disk (taking the file's text, when another
                // program changed it), then go ahead
    stay,       // do nothing: the page and its text stay as they are
};

// The question the window asks when the page it would leave holds text that is not on disk
// and saving it has just failed. The texts follow the desktop editors' close dialog.
struct UnsavedChangesQuestion {
    std::u16string pageID;   // the page whose text is not on disk
    std::u16string failure;  // why the save failed, as the write error says it
    LeavePageAction action = LeavePageAction::closeWindow;
    // Set when the save did not fail but was stopped: another program changed or removed the file.
    FileConflict conflict = FileConflict::none;

    // "Save changes to “about.html” before closing?"
    std::u16string title() const;
    // The failure, then what continuing without saving costs.
    std::u16string detail() const;
    // "Close Without Saving", "Switch Without Saving", "Open Without Saving".
    std::u16string discardTitle() const;
    static constexpr std::u16string_view saveAgainTitle = u"Try Saving Again";
    // The save answer's title: "Keep Mine" over another program's change, else saveAgainTitle.
    std::u16string_view saveTitle() const;
    static constexpr std::u16string_view stayTitle = u"Cancel";
    static constexpr std::u16string_view keepMineTitle = u"Keep Mine";
    static constexpr std::u16string_view reloadTitle = u"Reload";

    friend bool operator==(const UnsavedChangesQuestion&, const UnsavedChangesQuestion&) = default;
};

} // namespace tarnwick
