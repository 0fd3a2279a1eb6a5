/*
 * Turns a failed file operation into a one-sentence message that names only the file's last path
 * component, in curly quotes.
 */
#include "TarnwickCore/Site/SiteFileError.h"

#include "TarnwickCore/Text/UTF8.h"

namespace tarnwick {

std::u16string SiteFileError::description() const {
    std::u16string name = u16(path.filename().string());
    switch (reason) {
    case Reason::unreadableItem:
        return u"The file \u201C" + name + u"\u201D couldn\u2019t be examined.";
    case Reason::unreadableFile:
        return u"The file \u201C" + name + u"\u201D couldn\u2019t be opened.";
    case Reason::notUTF8:
        return u"The file \u201C" + name + u"\u201D couldn\u2019t be opened because it isn\u2019t valid UTF-8 text.";
    }
    // Reached only by a reason value outside the listed ones, which is reported as a file that
    // couldn't be opened.
    return u"The file \u201C" + name + u"\u201D couldn\u2019t be opened.";
}

} // namespace tarnwick
