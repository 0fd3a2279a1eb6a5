#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::test {

// A real git repository in a folder, for tests. Commits carry a fixed author given through
// the environment, so no user configuration is needed.
class GitTestRepository {
public:
    // Runs "git init" in `folder` (created when missing).
    explicit GitTestRepository(std::filesystem::path folder);

    const std::filesystem::path& path() const { return path_; }
    // Runs git in the repository; a failing command fails the test. Returns standard output.
    std::string git(const std::vector<std::string>& arguments) const;
    // "git add -A" and a commit with `message`.
    void commitAll(const std::string& message) const;

    // Sets the author and committer variables of this process (done by the constructor).
    static void setAuthorEnvironment();

private:
    std::filesystem::path path_;
};

} // namespace tarnwick::test
