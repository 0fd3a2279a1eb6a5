#include "TarnwickCore/Preview/SitePreviewSchemeHandler.h"

#include "TarnwickCore/Preview/PreviewContentType.h"
#include "TarnwickCore/Site/SiteMap.h"
#include "TarnwickCore/Site/SiteRouteResolver.h"
#include "TarnwickCore/Text/URL.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// The resolver decodes a preview path twice, so look for a NUL after both decodings: a NUL
// would cut the path short in every system call.
bool decodesToNUL(const URL& url) {
    auto once = url.decodedPath();
    if (!once) return false;
    if (once->find(u'\0') != std::u16string::npos) return true;
    auto twice = URL::removingPercentEncoding(*once);
    return twice && twice->find(u'\0') != std::u16string::npos;
}

// Whether `file` lies strictly below `root`; both must be free of symbolic links and dots.
bool isInside(const fs::path& file, const fs::path& root) {
    auto fileIt = file.begin();
    for (auto rootIt = root.begin(); rootIt != root.end(); ++rootIt, ++fileIt) {
        // A trailing empty component ("/site/") matches anything.
        if (rootIt->empty()) continue;
        if (fileIt == file.end() || *fileIt != *rootIt) return false;
    }
    return fileIt != file.end();
}

// Reads the `expected` bytes fstat reported, then on until the end (the file may have grown
// meanwhile). The known size is read straight into one allocation, not zero-filled first, so a
// large asset costs its size once. Returns 0 or the errno of a failed read.
int readWhole(int fd, size_t expected, std::string& out) {
    int error = 0;
    out.resize_and_overwrite(expected, [&](char* data, size_t size) {
        size_t filled = 0;
        while (filled < size) {
            ssize_t got = ::read(fd, data + filled, size - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) error = errno;
            if (got <= 0) break;
            filled += static_cast<size_t>(got);
        }
        return filled;
    });
    if (error || out.size() < expected) return error;
    char more[16 * 1024];
    for (;;) {
        ssize_t got = ::read(fd, more, sizeof more);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        out.append(more, static_cast<size_t>(got));
    }
}

// Whether a page list gives a resolver the same answers as the one recorded: the same ids with
// the same files. Compares the paths' text; comparing them as paths splits each into components.
bool samePages(const std::vector<std::pair<std::u16string, std::string>>& built, const std::vector<SitePage>& pages) {
    if (built.size() != pages.size()) return false;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (built[i].first != pages[i].relativePath() || built[i].second != pages[i].url().native()) return false;
    }
    return true;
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

void SitePreviewSchemeHandler::update(const SiteMap* siteMap) {
    std::shared_ptr<const SiteRouteResolver> next;
    if (siteMap) {
        if (resolver() && builtRoot_ == siteMap->rootURL().native() && samePages(builtPages_, siteMap->pages())) return;
        next = std::make_shared<const SiteRouteResolver>(siteMap->rootURL(), siteMap->pages());
        builtRoot_ = siteMap->rootURL().native();
        builtPages_.clear();
        builtPages_.reserve(siteMap->pages().size());
        for (const SitePage& page : siteMap->pages()) builtPages_.emplace_back(page.relativePath(), page.url().native());
    } else {
        builtRoot_.clear();
        builtPages_.clear();
    }
    std::lock_guard guard(lock_);
    resolver_ = std::move(next);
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

    // Containment: the file, with every symbolic link resolved, must lie inside the site folder
    // with its own links resolved. A missing file is a read failure, as a deleted page is.
    std::error_code ec;
    fs::path file = fs::canonical(fileURL, ec);
    if (ec) return readFailure(responseURL, fileURL, ec.value());
    fs::path root = fs::canonical(resolver->rootURL(), ec);
    if (ec || !isInside(file, root)) return SitePreviewResponse::error(404, "Route not found", responseURL);

    // Read the resolved path itself, so what was checked is what is read.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return readFailure(responseURL, fileURL, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return readFailure(responseURL, fileURL, error);
    }

    SitePreviewResponse response;
    response.kind = SitePreviewResponse::Kind::file;
    response.statusCode = 200;
    response.url = std::move(responseURL);
    response.mimeType = PreviewContentType::mimeType(fileURL.native());
    response.textEncodingName = PreviewContentType::textEncodingName(fileURL.native());
    if (int error = readWhole(fd, static_cast<size_t>(info.st_size), response.body)) {
        ::close(fd);
        return readFailure(response.url, fileURL, error);
    }
    ::close(fd);
    return response;
}

} // namespace tarnwick
