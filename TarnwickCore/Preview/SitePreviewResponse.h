#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

// The answer to one request of the preview scheme, before it is handed to the web view.
struct SitePreviewResponse {
    enum class Kind {
        file,        // the file's bytes with the content type of its extension
        httpError,   // an HTTP/1.1 error status with a one-line plain-text body
        readFailure, // the file could not be read: the request fails with no response at all
    };

    Kind kind = Kind::httpError;
    // 200 for a file, 400 or 404 for an error, 0 for a read failure.
    int statusCode = 0;
    // The request URL (never the file's path).
    std::string url;
    std::string mimeType;
    std::optional<std::string> textEncodingName;
    // The file's bytes, or the error message encoded as UTF-8 with nothing added.
    std::string body;
    // A file too large to read on the serving thread comes as its open descriptor instead of
    // its bytes (`body` stays empty): the web view reads it as a stream, `streamLength` bytes.
    std::shared_ptr<int> stream;
    size_t streamLength = 0;
    // For a read failure: what went wrong, and the errno behind it.
    std::string failureDescription;
    int failureErrno = 0;

    // "text/html; charset=utf-8", "image/png", "text/plain; charset=utf-8".
    std::string contentType() const {
        return textEncodingName ? mimeType + "; charset=" + *textEncodingName : mimeType;
    }

    static SitePreviewResponse error(int statusCode, std::string message, std::string url) {
        SitePreviewResponse response;
        response.kind = Kind::httpError;
        response.statusCode = statusCode;
        response.url = std::move(url);
        response.mimeType = "text/plain";
        response.textEncodingName = "utf-8";
        response.body = std::move(message);
        return response;
    }
};

} // namespace tarnwick
