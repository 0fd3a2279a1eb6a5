#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

// Makes a starter site: a folder holding its first page and, outside every repository, a
// repository of its own with that page added (nothing committed), so New Page can add pages to
// it. A site made inside a repository is left to that repository's owner. The site is whole or
// not there at all: it is made in a hidden folder beside the target and renamed into place once
// whole, never over anything put there meanwhile. Should git fail, the site is still made; New
// Page then says why it cannot add pages. Blocking (git runs): call it off the main thread.
// The process waits for the sites under way before it ends (`waitForUnfinished`), so a window
// closed or an application quit meanwhile leaves either the whole site or nothing.
struct StarterSiteWriter {
    // `target`: an absolute path, its last component the site folder's name; `page`: the first
    // page's text. The error is the sentence shown to the user.
    static std::expected<void, std::u16string> make(const std::filesystem::path& target, std::u16string_view page);

    // Waits at most `timeout` for the sites under way in this process; true when none is left.
    static bool waitForUnfinished(std::chrono::milliseconds timeout);

    // For tests: called with the hidden folder, its page written, before its repository is made.
    static void setBeforeRepositoryHook(std::function<void(const std::filesystem::path& hidden)> hook);
};

} // namespace tarnwick
