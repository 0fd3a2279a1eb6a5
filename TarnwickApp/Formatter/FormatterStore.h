#pragma once
#include "TarnwickApp/Formatter/DprintFormatterService.h"
#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickApp/Support/StoreProperty.h"
#include "TarnwickCore/Text/SharedText.h"

#include <glib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

// The window's formatting: the formatter service, whether a format runs and whether it waits
// for the formatter's first preparation, and the format of the selected document, which runs
// the formatter off the main thread. Main thread only. The page being edited (its path, site and
// text), the window's error line and turning a changed result into an edit it asks of its host,
// the workspace.
class FormatterStore {
public:
    struct Host {
        // The selected document's relative path; absent when none is selected.
        std::function<std::optional<std::u16string>()> selectedDocumentPath;
        std::function<std::optional<std::filesystem::path>()> root;
        std::function<SharedText()> editorText;
        std::function<void(std::optional<std::u16string>)> setErrorMessage;
        // The formatted text of the selected document, while it is still selected: when it
        // differs from the editor's it becomes an ordinary edit (one undo step, autosaved).
        std::function<void(std::u16string formatted)> applyFormattedText;
    };

    FormatterStore(DprintFormatterService service, Host host);
    ~FormatterStore();
    FormatterStore(const FormatterStore&) = delete;
    FormatterStore& operator=(const FormatterStore&) = delete;

    const DprintFormatterService& service() const { return service_; }
    bool isFormatting() const { return isFormatting_.get(); }
    // The running format compiles the formatter's plugins first (it was not prepared yet).
    bool isPreparing() const { return isPreparing_.get(); }
    sigc::signal<void()>& signal_isFormatting_changed() { return isFormatting_.signal_changed(); }
    sigc::signal<void()>& signal_isPreparing_changed() { return isPreparing_.signal_changed(); }

    // Formats the selected document's editor text off the main thread; returns at once, and
    // does nothing while a format runs. A result for a site or document no longer open is
    // dropped.
    void formatSelectedDocument();

private:
    DprintFormatterService service_;
    Host host_;
    StoreProperty<bool> isFormatting_{false};
    StoreProperty<bool> isPreparing_{false};
    GMainContext* mainContext_;
    // Results of worker threads check it before touching the store.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarnwick
