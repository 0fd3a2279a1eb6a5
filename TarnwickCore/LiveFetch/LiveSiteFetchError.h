#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace tarnwick {

// Why a live fetch ended without a snapshot. Each kind has one fixed English text, shown to the
// user as it stands.
class LiveSiteFetchError {
public:
    enum class Kind {
        badStatus,        // the page's HTTP status was outside 200 to 299
        unsupportedURL,   // the start URL is not http or https
        invalidResponse,  // the answer was not an HTTP response
        emptyHTML,        // the page's body was empty
        notUTF8,          // the page is not UTF-8 text; detail: the character set it declares, if any
        notHTML,          // the page is neither HTML nor text; detail: the content type the server named
        noHost,           // the start URL names no host
        tooManyRedirects, // the page redirected more often than a fetch follows
        pageTooLarge,     // the page passed the page size limit
        pageTimedOut,     // the page did not arrive whole within the page time limit
        cancelled,        // the user stopped the fetch
    };

    static LiveSiteFetchError badStatus(std::int64_t status) { return {Kind::badStatus, status}; }
    static LiveSiteFetchError unsupportedURL() { return {Kind::unsupportedURL}; }
    static LiveSiteFetchError invalidResponse() { return {Kind::invalidResponse}; }
    static LiveSiteFetchError emptyHTML() { return {Kind::emptyHTML}; }
    // Where a declared character set was found, for notUTF8.
    enum class CharsetSource { none, server, page };
    static LiveSiteFetchError notUTF8(std::string charset = {}, CharsetSource source = CharsetSource::none) {
        return {Kind::notUTF8, 0, 0, std::move(charset), source};
    }
    static LiveSiteFetchError notHTML(std::string contentType) {
        return {Kind::notHTML, 0, 0, std::move(contentType)};
    }
    static LiveSiteFetchError noHost() { return {Kind::noHost}; }
    static LiveSiteFetchError tooManyRedirects() { return {Kind::tooManyRedirects}; }
    static LiveSiteFetchError pageTooLarge() { return {Kind::pageTooLarge}; }
    static LiveSiteFetchError pageTimedOut(std::chrono::milliseconds limit) {
        return {Kind::pageTimedOut, 0, limit.count()};
    }
    static LiveSiteFetchError cancelled() { return {Kind::cancelled}; }

    Kind kind() const { return kind_; }
    // The page's status, for badStatus; 0 otherwise.
    std::int64_t status() const { return status_; }
    std::u16string description() const;

    friend bool operator==(const LiveSiteFetchError&, const LiveSiteFetchError&) = default;

private:
    LiveSiteFetchError(Kind kind, std::int64_t status = 0, std::int64_t limitMilliseconds = 0, std::string detail = {},
                       CharsetSource source = CharsetSource::none)
        : kind_(kind), status_(status), limitMilliseconds_(limitMilliseconds), detail_(std::move(detail)),
          source_(source) {}
    Kind kind_;
    std::int64_t status_;
    std::int64_t limitMilliseconds_; // pageTimedOut only
    std::string detail_;             // notUTF8 and notHTML only: printable ASCII, as sent
    CharsetSource source_;           // notUTF8 only

};

} // namespace tarnwick
