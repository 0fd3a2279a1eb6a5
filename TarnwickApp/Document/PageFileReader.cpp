/*
 * Reads a page's file into bytes or UTF-16 text, or into the sentence saying why it could not be
 * read. bytes() opens the file, beneath a root when one is given, and stamps it from the open
 * descriptor. It then reads up to the cap and trims a capped read to whole lines. decoded() frees
 * those bytes once they are decoded, and holdsText() reads a whole file under a root with no cap.
 */
#include "TarnwickApp/Document/PageFileReader.h"

#include "TarnwickCore/Site/RegularFileReader.h"
#include "TarnwickCore/Site/SiteFileError.h"
#include "TarnwickCore/Text/TextIdentity.h"
#include "TarnwickCore/Text/UTF8.h"

namespace tarnwick {

namespace fs = std::filesystem;

std::expected<std::string, std::u16string> PageFileReader::bytes(const fs::path& url,
                                                                 const std::function<void(size_t)>& progress,
                                                                 size_t limit, std::optional<FileStamp>* stamp,
                                                                 const fs::path& root, bool* refused) {
    auto unreadable = [&] { return std::unexpected(SiteFileError{SiteFileError::Reason::unreadableFile, url}.description()); };
    // Taken before the file is opened: a link put in the page's place after this shows as a
    // changed stamp, never the other way round.
    const auto link = stamp ? FileStamp::linkAt(url) : 0;
    // With a root, a page that now leads out of it is not read.
    auto opened = root.empty() ? RegularFileReader::openRegular(url) : RegularFileReader::openRegularBeneath(root, url);
    if (!opened) {
        // refused is written only when the open fails; a successful read leaves it as the caller
        // set it.
        if (refused) *refused = opened.error().refused;
        return unreadable();
    }
    if (stamp) {
        *stamp = FileStamp::ofDescriptor(opened->first.get());
        if (*stamp) (*stamp)->link = link;
    }
    std::string bytes;
    if (RegularFileReader::readPrefix(opened->first.get(), opened->second, limit, bytes, progress) != 0)
        return unreadable();
    opened->first = {};
    // A read that filled the cap may end mid-line or mid-character. With a limit of 10 and bytes
    // "ab\ncdefghi", the last line break is at 2, so 3 bytes are kept. With no line break at all,
    // the bytes are cut to the length UTF8::completePrefixLength gives.
    if (bytes.size() >= limit) {
        auto lineEnd = bytes.rfind('\n');
        bytes.resize(lineEnd != std::string::npos ? lineEnd + 1 : UTF8::completePrefixLength(bytes));
    }
    return bytes;
}

std::expected<std::u16string, std::u16string> PageFileReader::decoded(std::expected<std::string, std::u16string> bytes,
                                                                       const fs::path& url) {
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto text = UTF8::decode(*bytes);
    // Swapping with an empty string releases the bytes' storage here, before the text is returned,
    // rather than only when the argument is destroyed.
    std::string().swap(*bytes);
    if (!text) return std::unexpected(SiteFileError{SiteFileError::Reason::notUTF8, url}.description());
    return std::move(*text);
}

bool PageFileReader::holdsText(const fs::path& root, const fs::path& url, std::u16string_view text) {
    auto opened = RegularFileReader::openRegularBeneath(root, url);
    if (!opened) return false;
    std::string bytes;
    if (RegularFileReader::readAll(opened->first.get(), opened->second, bytes) != 0) return false;
    auto decoded = UTF8::decode(bytes);
    return decoded && identicalText(*decoded, text);
}

} // namespace tarnwick
