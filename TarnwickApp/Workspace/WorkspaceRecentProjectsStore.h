#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick {

class UserDefaults;

// A site folder the user opened.
struct WorkspaceRecentProject {
    std::u16string path; // the standardized folder path
    std::u16string name; // its last component, shown as the title
    std::chrono::system_clock::time_point lastOpenedAt;

    const std::u16string& id() const { return path; }
    friend bool operator==(const WorkspaceRecentProject&, const WorkspaceRecentProject&) = default;
};

// The site folders opened most recently, newest first, at most eight, kept in the user's
// preferences under "workspace.recentProjects". One instance for the process; main thread only.
class WorkspaceRecentProjectsStore {
public:
    static constexpr const char* defaultsKey = "workspace.recentProjects";
    static constexpr size_t capacity = 8;

    explicit WorkspaceRecentProjectsStore(UserDefaults& defaults);
    WorkspaceRecentProjectsStore(const WorkspaceRecentProjectsStore&) = delete;
    WorkspaceRecentProjectsStore& operator=(const WorkspaceRecentProjectsStore&) = delete;

    // Made on first use with UserDefaults::standard().
    static WorkspaceRecentProjectsStore& shared();

    const std::vector<WorkspaceRecentProject>& projects() const { return projects_; }
    UserDefaults& defaults() const { return defaults_; }

    // Puts the folder first (once), stamps it with the current time, keeps eight and saves.
    void recordOpenedProject(const std::filesystem::path& url);
    // Removes every entry with exactly this path and saves.
    void removeProject(const std::u16string& path);

    // The stored form: compact JSON text, "/" written as "\/", dates as seconds since
    // 2001-01-01 00:00:00 UTC. Reading accepts any key order and either solidus; anything
    // malformed gives an empty list.
    static std::string encode(const std::vector<WorkspaceRecentProject>& projects);
    static std::vector<WorkspaceRecentProject> decode(std::string_view data);

private:
    void save();
    static std::vector<WorkspaceRecentProject> loadProjects(const UserDefaults& defaults);

    UserDefaults& defaults_;
    std::vector<WorkspaceRecentProject> projects_;
};

} // namespace tarnwick
