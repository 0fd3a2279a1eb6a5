#pragma once
#include "TarnwickCore/Text/SharedText.h"

#include <string>
#include <utility>

namespace tarnwick {

// The in-memory edit state of one opened document: the text it had when first opened in this
// visit, the text in the editor now, and the text last written to the file. The three share
// their storage where they are equal, so a session costs about one page however it is edited.
class PageEditSession {
public:
    // All three texts start equal.
    PageEditSession(std::u16string pageID, SharedText openedBaselineText)
        : pageID_(std::move(pageID)), openedBaselineText_(openedBaselineText), currentText_(openedBaselineText),
          lastAutosavedText_(std::move(openedBaselineText)) {}

    const std::u16string& pageID() const { return pageID_; }
    // The document's file was moved: the session goes with it.
    void rename(std::u16string pageID) { pageID_ = std::move(pageID); }
    const SharedText& openedBaselineText() const { return openedBaselineText_; }
    const SharedText& currentText() const { return currentText_; }
    const SharedText& lastAutosavedText() const { return lastAutosavedText_; }

    // What the user reads as "changed": canonically equivalent texts count as the same.
    bool hasChangesFromOpenedBaseline() const;
    // Whether the file needs writing: code units compared exactly, so a change between two
    // canonically equivalent forms is still saved.
    bool hasUnsavedChanges() const { return !(currentText_ == lastAutosavedText_); }

    void updateCurrentText(SharedText text) { currentText_ = std::move(text); }
    // Like updateCurrentText, and hands back the text it replaced.
    SharedText exchangeCurrentText(SharedText text) { return std::exchange(currentText_, std::move(text)); }
    // Records the text actually written, which may be older than the current text.
    void setLastAutosavedText(SharedText text) { lastAutosavedText_ = std::move(text); }
    void markAutosaved() { lastAutosavedText_ = currentText_; }
    // Leaves the last saved text alone: the revert itself still has to be saved.
    void revertToOpenedBaseline() { currentText_ = openedBaselineText_; }

    friend bool operator==(const PageEditSession&, const PageEditSession&) = default;

private:
    std::u16string pageID_;
    SharedText openedBaselineText_;
    SharedText currentText_;
    SharedText lastAutosavedText_;
};

} // namespace tarnwick
