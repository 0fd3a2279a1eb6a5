#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What one run of git yields.
struct GitCommandResult {
    int terminationStatus = 1;      // git's exit status; 1 when it could not be started
    std::string standardOutput;     // UTF-8; empty when the bytes were not valid UTF-8 (unless kept as bytes)
    bool standardOutputIsUTF8 = true;
    std::string standardError;      // UTF-8 (empty when not), or why git could not be started
    friend bool operator==(const GitCommandResult&, const GitCommandResult&) = default;
};

// Starts git, the installed command-line tool found on the search path, as "git ARGUMENTS..."
// with an argument vector (never a shell). Every git command of the process runs under one lock, so
// at most one git child exists at a time. Pathspecs are always literal
// (GIT_LITERAL_PATHSPECS=1): a page named "[id].html" or a folder named "*" never matches
// other files. Blocks until git has exited; both output streams are drained together, so
// output larger than a pipe never stalls the child.
class GitCommandRunner {
public:
    // `bytes`: standard output is kept as git wrote it, UTF-8 or not (`standardOutputIsUTF8`
    // still says which), for output that names files: a file's name is bytes.
    enum class Output { text, bytes };
    static GitCommandResult run(const std::vector<std::string>& arguments, Output output = Output::text);
};

// Reading git's output.
struct GitOutput {
    // Cut at every line break (LF, VT, FF, CR, NEL, U+2028, U+2029; CR LF is one break),
    // dropping empty pieces; lines are not trimmed.
    static std::vector<std::string> lines(std::string_view text);
    // Unicode white space and line breaks off both ends.
    static std::string trimmed(std::string_view text);
};

} // namespace tarnwick
