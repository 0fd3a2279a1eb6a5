#include "TarnwickApp/Git/GitCommandRunner.h"

#include "TarnwickApp/Support/Subprocess.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/UTF8.h"

#include <mutex>

namespace tarnwick {

namespace {

std::mutex& commandLock() {
    static std::mutex* lock = new std::mutex(); // never released: git may run until exit
    return *lock;
}

bool isUTF8(std::string_view bytes) { return UTF8::decode(bytes).has_value(); }

} // namespace

GitCommandResult GitCommandRunner::run(const std::vector<std::string>& arguments, Output form) {
    std::lock_guard lock(commandLock());
    GitCommandResult result;

    // A site folder may come from anywhere, and its own .git/config can name a program for
    // git to run on every status (core.fsmonitor). Opening a folder must not run its code.
    SubprocessSetup setup;
    // Found on the search path by the spawn itself, as env would: through env each run cost a
    // second program start, twice after every save.
    setup.arguments = {"git", "-c", "core.fsmonitor=false"};
    setup.arguments.insert(setup.arguments.end(), arguments.begin(), arguments.end());
    // Status refreshes run in the background while the user may run git in a terminal: never
    // take the index lock just to refresh cached stat data, or their commands fail.
    setup.variables = {{"GIT_LITERAL_PATHSPECS", "1"}, {"GIT_OPTIONAL_LOCKS", "0"}};
    setup.output = SubprocessSetup::Output::pipe;
    auto process = Subprocess::start(std::move(setup));
    if (!process) {
        result.terminationStatus = 1;
        result.standardError = process.error().empty() ? "git could not be started." : process.error();
        return result;
    }

    auto [output, errorOutput] = process->communicate();
    result.terminationStatus = process->terminationStatus();

    result.standardOutputIsUTF8 = isUTF8(output);
    if (result.standardOutputIsUTF8 || form == Output::bytes) result.standardOutput = std::move(output);
    if (isUTF8(errorOutput)) result.standardError = std::move(errorOutput);
    return result;
}

std::vector<std::string> GitOutput::lines(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0, i = 0;
    auto cut = [&](size_t breakLength) {
        if (i > start) out.emplace_back(text.substr(start, i - start));
        i += breakLength;
        start = i;
    };
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x0A && c <= 0x0D) {
            cut(1);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            cut(2);
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            cut(3);
        } else {
            ++i;
        }
    }
    if (text.size() > start) out.emplace_back(text.substr(start));
    return out;
}

std::string GitOutput::trimmed(std::string_view text) {
    return u8(TextUtilities::trimmingWhitespaceAndNewlines(u16(text)));
}

} // namespace tarnwick
