#pragma once
#include "TarnwickApp/Kit/WarningLine.h"

#include <sigc++/connection.h>

#include <vector>

namespace tarnwick {

class WorkspaceStore;

// Why the dev server failed, whole, under the preview header: the header's status only says
// that it failed, for a one-line status cut to fit the header left a fragment of the sentence
// that says what to do. The line wraps to the preview's width and its text can be selected
// and copied. It shows only while the window's frontend project is in the failed state.
class FrontendFailureLine : public WarningLine {
public:
    explicit FrontendFailureLine(WorkspaceStore& store);
    ~FrontendFailureLine() override;

private:
    void refresh();

    WorkspaceStore& store_;
    std::vector<sigc::connection> connections_;
};

} // namespace tarnwick
