#include "TarnwickCore/Preview/SitePreviewSchemeHandler.h"

#include "TarnwickCore/Preview/PreviewContentType.h"
#include "TarnwickCore/Site/RegularFileReader.h"
#include "TarnwickCore/Site/SiteMap.h"
#include "TarnwickCore/Site/SiteRouteResolver.h"
#include "TarnwickCore/Text/URL.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// A NUL in the decoded path would cut it short in every system call.
bool decodesToNUL(const URL& url) {
    auto decoded = url.decodedPath();
    return decoded && decoded->find(u'\0') != std::u16string::npos;
}

SitePreviewResponse readFailure(std::string url, const fs::path& file, int error) {
    SitePreviewResponse response;
    response.kind = SitePreviewResponse::Kind::readFailure;
    response.url = std::move(url);
    response.failureErrno = error;
    response.failureDescription = "Could not read " + file.filename().string() + ": " + std::strerror(error);
    return response;
}

} // namespace

void SitePreviewSchemeHandler::update(std::shared_ptr<const SiteMap> siteMap) {
    std::shared_ptr<const SiteRouteResolver> next;
    if (siteMap) next = std::shared_ptr<const SiteRouteResolver>(siteMap, &siteMap->routeResolver());
    std::lock_guard guard(lock_);
    // The map before goes with its last holder: its owner decides on which thread.
    resolver_.swap(next);
}

std::shared_ptr<const SiteRouteResolver> SitePreviewSchemeHandler::resolver() const {
    std::lock_guard guard(lock_);
    return resolver_;
}

SitePreviewResponse SitePreviewSchemeHandler::respond(std::string_view requestURL) const {
    auto url = requestURL.empty() ? std::nullopt : URL::parse(requestURL);
    if (!url) return SitePreviewResponse::error(400, "Missing request URL", std::string(fallbackURL));
    std::string responseURL = url->absoluteString();

    auto resolver = this->resolver();
    if (!resolver) return SitePreviewResponse::error(404, "No site is open", responseURL);
    if (decodesToNUL(*url)) return SitePreviewResponse::error(404, "Route not found", responseURL);

    ResolvedSiteResource resource = resolver->resolve(*url);
    switch (resource.kind) {
    case ResolvedSiteResource::Kind::external:
    case ResolvedSiteResource::Kind::ignored:
        return SitePreviewResponse::error(404, "Route not handled by local preview", responseURL);
    case ResolvedSiteResource::Kind::missingLocalRoute:
        return SitePreviewResponse::error(404, "Route not found", responseURL);
    case ResolvedSiteResource::Kind::localPage:
    case ResolvedSiteResource::Kind::localAsset:
        break;
    }
    if (!resource.fileURL) return SitePreviewResponse::error(404, "Missing local file", responseURL);
    const fs::path& fileURL = *resource.fileURL;

    // The file must lie inside the site folder with every link resolved, and the check and the
    // open are one step, so a folder swapped for a link meanwhile cannot lead outside. The open
    // never blocks: a page turned into a pipe, socket or device is not a file to serve.
    auto opened = RegularFileReader::openRegularBeneath(resolver->rootURL(), fileURL);
    if (!opened) {
        const auto& failure = opened.error();
        if (failure.refused || failure.code == RegularFileReader::Failure::notRegular)
            return SitePreviewResponse::error(404, "Route not found", responseURL);
        return readFailure(responseURL, fileURL, failure.code);
    }
    auto& [file, size] = *opened;

    SitePreviewResponse response;
    response.kind = SitePreviewResponse::Kind::file;
    response.statusCode = 200;
    response.url = std::move(responseURL);
    response.mimeType = PreviewContentType::mimeType(fileURL.native());
    response.textEncodingName = PreviewContentType::textEncodingName(fileURL.native());
    if (size > largestWholeRead) {
        // The descriptor was opened after the containment check, so the stream reads exactly
        // the file that was checked.
        response.stream = std::shared_ptr<int>(new int(file.release()), [](int* fd) {
            if (*fd >= 0) ::close(*fd);
            delete fd;
        });
        response.streamLength = size;
        return response;
    }
    if (int error = RegularFileReader::readAll(file.get(), size, response.body))
        return readFailure(response.url, fileURL, error);
    return response;
}

} // namespace tarnwick
