/*
 * Turns a fetch error into the English sentence shown to the user. It picks the text by kind and
 * splices in the status, declared character set, content type or time limit that the factory
 * stored.
 */
#include "TarnwickCore/LiveFetch/LiveSiteFetchError.h"

#include "TarnwickCore/Text/UTF8.h"

#include <fmt/format.h>

namespace tarnwick {

std::u16string LiveSiteFetchError::description() const {
    switch (kind_) {
    case Kind::badStatus:
        return u"The live site returned HTTP " + u16(std::to_string(status_)) + u".";
    case Kind::unsupportedURL:
        return u"Enter an http or https URL.";
    case Kind::invalidResponse:
        return u"The live site did not return a valid HTTP response.";
    case Kind::emptyHTML:
        return u"The fetched page was empty.";
    case Kind::notUTF8:
        switch (source_) {
        case CharsetSource::server:
            return u16("The fetched page is not valid UTF-8 text; the server declares the character set " + detail_ +
                       ". Only UTF-8 pages can be edited.");
        case CharsetSource::page:
            return u16("The fetched page is not valid UTF-8 text; the page declares the character set " + detail_ +
                       ". Only UTF-8 pages can be edited.");
        case CharsetSource::none:
            break;
        }
        // Reached from CharsetSource::none, the only source whose case breaks out of the inner
        // switch.
        return u"The fetched page is not valid UTF-8 text and declares no character set. Only UTF-8 pages can be "
               u"edited.";
    case Kind::notHTML:
        return u16("The fetched page is not HTML: the server sent it as " + detail_ + ".");
    case Kind::noHost:
        return u"The live site URL does not include a host.";
    case Kind::tooManyRedirects:
        return u"The live site redirected too many times.";
    case Kind::pageTooLarge:
        return u"The fetched page is larger than 50 MB.";
    case Kind::pageTimedOut: {
        // {:g} drops a zero fraction, and the plural test uses the exact millisecond count: 1000
        // gives "1 second", 1500 gives "1.5 seconds" and 30000 gives "30 seconds".
        const double seconds = static_cast<double>(limitMilliseconds_) / 1000.0;
        return u16(fmt::format("The live site did not send the page within {:g} second{}.", seconds,
                               limitMilliseconds_ == 1000 ? "" : "s"));
    }
    case Kind::cancelled:
        return u"The fetch was cancelled.";
    }
    // Reached only by a Kind value outside the listed enumerators, which yields an empty text.
    return {};
}

} // namespace tarnwick
