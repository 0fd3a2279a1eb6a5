/*
 * Writes a fetch manifest as JSON with nlohmann::json and reads it back. Encoding builds each
 * entry as an object holding only the optionals that are set, converting UTF-16 fields to UTF-8.
 * Decoding returns nullopt for the whole manifest if the top level, either entry list or any entry
 * fails its checks. Unknown keys are ignored.
 */
#include "TarnwickCore/LiveFetch/LiveSiteFetchManifest.h"

#include "TarnwickCore/Text/UTF8.h"

#include <nlohmann/json.hpp>

namespace tarnwick {

namespace {

using nlohmann::json;

json entryJSON(const LiveSiteFetchManifest::Entry& entry) {
    json object = json::object();
    object["sourceURL"] = u8(entry.sourceURL);
    if (entry.relativePath) object["relativePath"] = u8(*entry.relativePath);
    if (entry.statusCode) object["statusCode"] = *entry.statusCode;
    if (entry.note) object["note"] = u8(*entry.note);
    return object;
}

json entriesJSON(const std::vector<LiveSiteFetchManifest::Entry>& entries) {
    json list = json::array();
    for (const auto& entry : entries) list.push_back(entryJSON(entry));
    return list;
}

// A key holding null, a number or any other non-string reads as absent. For an optional field, a
// mistyped value is therefore dropped rather than failing the decode.
std::optional<std::u16string> optionalText(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return UTF8::decode(found->get_ref<const std::string&>());
}

std::optional<std::vector<LiveSiteFetchManifest::Entry>> decodeEntries(const json& list) {
    if (!list.is_array()) return std::nullopt;
    std::vector<LiveSiteFetchManifest::Entry> entries;
    for (const auto& object : list) {
        // One bad element fails the whole list: a non-object, or an entry without a string
        // sourceURL, returns nullopt.
        if (!object.is_object()) return std::nullopt;
        auto source = optionalText(object, "sourceURL");
        if (!source) return std::nullopt;
        LiveSiteFetchManifest::Entry entry{std::move(*source), optionalText(object, "relativePath"), std::nullopt,
                                           optionalText(object, "note")};
        // A statusCode that is not an integer, such as 200.0 or "200", is left out rather than
        // rejected.
        if (auto status = object.find("statusCode"); status != object.end() && status->is_number_integer())
            entry.statusCode = status->get<std::int64_t>();
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

std::string LiveSiteFetchManifest::encoded() const {
    // nlohmann's objects keep their keys sorted, as the manifest's format asks.
    json object = json::object();
    object["sourceURL"] = u8(sourceURL);
    object["fetchedAt"] = u8(fetchedAt);
    object["entryPage"] = u8(entryPage);
    object["downloadedAssets"] = entriesJSON(downloadedAssets);
    object["skippedResources"] = entriesJSON(skippedResources);
    auto text = object.dump(2, ' ', false, json::error_handler_t::replace);
    // "/" occurs only inside strings in this JSON, so escaping every one is exact.
    std::string escaped;
    // The extra eighth is only a reservation, and appends grow the string if more backslashes are
    // needed. For example, "a/b" becomes "a\/b".
    escaped.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::optional<LiveSiteFetchManifest> LiveSiteFetchManifest::decode(std::string_view text) {
    // With exceptions off, malformed text yields a discarded value instead of throwing.
    auto object = json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    LiveSiteFetchManifest manifest;
    auto source = optionalText(object, "sourceURL");
    auto fetched = optionalText(object, "fetchedAt");
    auto entry = optionalText(object, "entryPage");
    if (!source || !fetched || !entry || !object.contains("downloadedAssets") || !object.contains("skippedResources"))
        return std::nullopt;
    auto downloaded = decodeEntries(object["downloadedAssets"]);
    auto skipped = decodeEntries(object["skippedResources"]);
    if (!downloaded || !skipped) return std::nullopt;
    manifest.sourceURL = std::move(*source);
    manifest.fetchedAt = std::move(*fetched);
    manifest.entryPage = std::move(*entry);
    manifest.downloadedAssets = std::move(*downloaded);
    manifest.skippedResources = std::move(*skipped);
    return manifest;
}

} // namespace tarnwick
