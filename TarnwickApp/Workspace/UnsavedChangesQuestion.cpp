/*
 * Builds the words of the question asked when leaving a page whose save failed. The title names
 * the page's file and the waiting action, the detail puts the write failure before the warning,
 * the discard button is titled per action, and the save button turns to "Keep Mine" when another
 * program changed the file.
 */
#include "TarnwickApp/Workspace/UnsavedChangesQuestion.h"

namespace tarnwick {

namespace {
// The name the user knows the page by: its file name.
std::u16string fileName(const std::u16string& pageID) {
    // For "docs/about.html" the last slash leaves "about.html"; an ID without a slash is returned
    // whole.
    auto slash = pageID.rfind(u'/');
    return slash == std::u16string::npos ? pageID : pageID.substr(slash + 1);
}
} // namespace

std::u16string UnsavedChangesQuestion::title() const {
    std::u16string_view when;
    switch (action) {
    case LeavePageAction::closeWindow: when = u"closing"; break;
    case LeavePageAction::selectDocument: when = u"switching to another file"; break;
    case LeavePageAction::openSite: when = u"opening another site"; break;
    case LeavePageAction::createPage: when = u"creating a page"; break;
    }
    return u"Save changes to \u201C" + fileName(pageID) + u"\u201D before " + std::u16string(when) + u"?";
}

std::u16string UnsavedChangesQuestion::detail() const {
    std::u16string text = failure;
    // The blank line appears only when there is a failure to show; with none, only the warning
    // remains.
    if (!text.empty()) text += u"\n\n";
    return text + u"If you continue without saving, the changes made since the last save will be permanently lost.";
}

std::u16string UnsavedChangesQuestion::discardTitle() const {
    switch (action) {
    case LeavePageAction::closeWindow: return u"Close Without Saving";
    case LeavePageAction::selectDocument: return u"Switch Without Saving";
    case LeavePageAction::openSite: return u"Open Without Saving";
    case LeavePageAction::createPage: return u"Create Without Saving";
    }
    // Reached only when `action` holds a value outside the four enumerators.
    return u"Continue Without Saving";
}

std::u16string_view UnsavedChangesQuestion::saveTitle() const {
    // Only a changed file gives "Keep Mine"; any other conflict, or none, gives "Try Saving
    // Again".
    return conflict == FileConflict::changed ? keepMineTitle : saveAgainTitle;
}

} // namespace tarnwick
