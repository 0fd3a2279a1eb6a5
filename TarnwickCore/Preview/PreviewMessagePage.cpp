/*
 * Builds a minimal HTML page that shows one escaped message as plain styled text.
 */
#include "TarnwickCore/Preview/PreviewMessagePage.h"

namespace tarnwick {

std::string PreviewMessagePage::escape(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (char c : message) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // Quotes pass through as they are: the message is placed only in element content, never in
        // an attribute.
        default: out += c;
        }
    }
    return out;
}

std::string PreviewMessagePage::html(std::string_view message) {
    std::string page;
    page += "<!doctype html>\n";
    page += "<html>\n";
    page += "<body style=\"font: 14px system-ui, sans-serif; color: #475569; padding: 24px;\">\n";
    page += "  <p>" + escape(message) + "</p>\n";
    page += "</body>\n";
    page += "</html>";
    return page;
}

} // namespace tarnwick
