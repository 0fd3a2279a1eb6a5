/*
 * Keeps the recently opened site folders in the user's defaults. The constructor decodes the
 * stored list once; each change edits the in-memory vector and then writes the whole list back
 * through save(). encode and decode turn the vector into and out of a JSON array of path, name and
 * date objects, with dates as fractional seconds from a fixed reference date.
 */
#include "TarnwickApp/Workspace/WorkspaceRecentProjectsStore.h"

#include "TarnwickApp/Settings/UserDefaults.h"
#include "TarnwickCore/Text/UTF8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono;

namespace {

// 2001-01-01 00:00:00 UTC, the epoch of the stored dates.
constexpr seconds referenceDate{978307200};

// The reference offset is subtracted before the conversion to double, so the count stays small: a
// date one and a half seconds after the reference gives 1.5.
double secondsSinceReferenceDate(system_clock::time_point date) {
    return duration<double>(date.time_since_epoch() - referenceDate).count();
}

system_clock::time_point dateFromReferenceSeconds(double seconds) {
    // Dates are kept to the microsecond, which a double near today's dates holds exactly
    // enough to read back the same value.
    auto micros = microseconds(static_cast<long long>(std::llround(seconds * 1e6)));
    // Example: 1.5 seconds rounds to 1500000 microseconds, which is added to the reference offset
    // and cast to the clock's own tick.
    return system_clock::time_point(duration_cast<system_clock::duration>(referenceDate + micros));
}

} // namespace

// The list is read from defaults only here; after that the vector is the source, and each change
// overwrites the stored copy.
WorkspaceRecentProjectsStore::WorkspaceRecentProjectsStore(UserDefaults& defaults)
    : defaults_(defaults), projects_(loadProjects(defaults)) {}

WorkspaceRecentProjectsStore& WorkspaceRecentProjectsStore::shared() {
    // Allocated and never deleted, so the instance outlives static destruction and every caller
    // gets the same one, bound to the standard defaults.
    static WorkspaceRecentProjectsStore* store = new WorkspaceRecentProjectsStore(UserDefaults::standard());
    return *store;
}

void WorkspaceRecentProjectsStore::recordOpenedProject(const fs::path& url) {
    std::error_code ec;
    // When the path cannot be made absolute, the given path is used as is. Normalising keeps a
    // trailing separator, which the loop below strips except for a lone root: "/work/site/"
    // becomes "/work/site", named "site", while "/" stays "/" and, having no filename, is also its
    // own name.
    fs::path folder = fs::absolute(url, ec);
    if (ec) folder = url;
    folder = folder.lexically_normal();
    std::string text = folder.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    folder = fs::path(text);

    std::u16string path = u16(text);
    std::u16string name = u16(folder.has_filename() ? folder.filename().string() : text);
    // Cut to microseconds, the precision decode reads back, so an entry that is written and read
    // again compares equal.
    auto now = time_point_cast<microseconds>(system_clock::now());

    // The same path is dropped first so each folder appears once; reopening an older folder moves
    // it to the front, and past capacity the oldest entry falls off.
    std::erase_if(projects_, [&](const WorkspaceRecentProject& p) { return p.path == path; });
    projects_.insert(projects_.begin(), WorkspaceRecentProject{path, name, now});
    if (projects_.size() > capacity) projects_.resize(capacity);
    save();
}

void WorkspaceRecentProjectsStore::removeProject(const std::u16string& path) {
    std::erase_if(projects_, [&](const WorkspaceRecentProject& p) { return p.path == path; });
    save();
}

std::string WorkspaceRecentProjectsStore::encode(const std::vector<WorkspaceRecentProject>& projects) {
    json list = json::array();
    for (const auto& project : projects) {
        list.push_back({
            {"path", u8(project.path)},
            {"name", u8(project.name)},
            {"lastOpenedAt", secondsSinceReferenceDate(project.lastOpenedAt)},
        });
    }
    // The output is compact, with no ASCII escaping, and invalid UTF-8 is replaced rather than
    // thrown.
    std::string text = list.dump(-1, ' ', false, json::error_handler_t::replace);
    // A solidus only occurs inside strings in JSON text; escape it as the stored form has it.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::vector<WorkspaceRecentProject> WorkspaceRecentProjectsStore::decode(std::string_view data) {
    // A parse error gives a discarded value instead of an exception, and the array check below
    // turns that into an empty list.
    json list = json::parse(data, nullptr, /*allow_exceptions=*/false);
    if (!list.is_array()) return {};
    std::vector<WorkspaceRecentProject> projects;
    for (const auto& entry : list) {
        // One bad entry empties the whole list rather than being skipped; keys other than the
        // three are ignored.
        if (!entry.is_object()) return {};
        auto path = entry.find("path");
        auto name = entry.find("name");
        auto date = entry.find("lastOpenedAt");
        if (path == entry.end() || !path->is_string() || name == entry.end() || !name->is_string() ||
            date == entry.end() || !date->is_number()) {
            return {};
        }
        double seconds = date->get<double>();
        // Beyond what the clock's type can hold (about the years 1678 to 2262): malformed.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e9) return {};
        projects.push_back({u16(path->get<std::string>()), u16(name->get<std::string>()), dateFromReferenceSeconds(seconds)});
    }
    return projects;
}

std::vector<WorkspaceRecentProject> WorkspaceRecentProjectsStore::loadProjects(const UserDefaults& defaults) {
    auto data = defaults.data(defaultsKey);
    if (!data) return {};
    return decode(*data);
}

void WorkspaceRecentProjectsStore::save() { defaults_.setData(defaultsKey, encode(projects_)); }

} // namespace tarnwick
