/*
 * Builds a command request from a new UUID, the moved-in document id and the command.
 */
#include "TarnwickCore/Syntax/SourceEditorCommandRequest.h"

namespace tarnwick {

SourceEditorCommandRequest SourceEditorCommandRequest::make(std::string documentID, SourceEditorCommand command) {
    return SourceEditorCommandRequest{UUID(), std::move(documentID), command};
}

} // namespace tarnwick
