#pragma once
#include "TarnwickCore/Text/TextIdentity.h"

#include <string>
#include <utility>

namespace tarnwick {

// The in-memory edit state of one opened document: the text it had when first opened in this
// visit, the text in the editor now, and the text last written to the file.
class PageEditSession {
public:
    // All three texts start equal.
    PageEditSession(std::u16string pageID, std::u16string openedBaselineText)
        : pageID_(std::move(pageID)), openedBaselineText_(openedBaselineText), currentText_(openedBaselineText),
          lastAutosavedText_(std::move(openedBaselineText)) {}

    const std::u16string& pageID() const { return pageID_; }
    const std::u16string& openedBaselineText() const { return openedBaselineText_; }
    const std::u16string& currentText() const { return currentText_; }
    const std::u16string& lastAutosavedText() const { return lastAutosavedText_; }

    // What the user reads as "changed": canonically equivalent texts count as the same.
    bool hasChangesFromOpenedBaseline() const;
    // Whether the file needs writing: code units compared exactly, so a change between two
    // canonically equivalent forms is still saved.
    bool hasUnsavedChanges() const { return !identicalText(currentText_, lastAutosavedText_); }

    void updateCurrentText(std::u16string text) { currentText_ = std::move(text); }
    // Like updateCurrentText, and hands back the text it replaced without copying it.
    std::u16string exchangeCurrentText(std::u16string text) { return std::exchange(currentText_, std::move(text)); }
    // Records the text actually written, which may be older than the current text.
    void setLastAutosavedText(std::u16string text) { lastAutosavedText_ = std::move(text); }
    void markAutosaved() { lastAutosavedText_ = currentText_; }
    // Leaves the last saved text alone: the revert itself still has to be saved.
    void revertToOpenedBaseline() { currentText_ = openedBaselineText_; }

    friend bool operator==(const PageEditSession&, const PageEditSession&) = default;

private:
    std::u16string pageID_;
    std::u16string openedBaselineText_;
    std::u16string currentText_;
    std::u16string lastAutosavedText_;
};

} // namespace tarnwick
