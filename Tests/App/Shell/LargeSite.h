/*
 * Fills a folder with a large static site of nested section folders, for tests that need many
 * pages to list and link.
 */
#pragma once
#include "Tests/Support/TestSupport.h"

#include <fmt/format.h>

namespace tarnwick::test {

// 50 sections of 100 pages under a home page: 5,051 pages.
inline void writeLargeSite(const TemporaryFolder& folder) {
    folder.write("index.html", "<!doctype html><title>Home</title><h1>Home</h1>");
    for (int section = 0; section < 50; ++section) {
        // The {:02} padding names section 7 "section-07", so folders sort in number order.
        const std::string dir = fmt::format("section-{:02}", section);
        folder.write(dir + "/index.html", fmt::format("<!doctype html><h1>Section {}</h1>", section));
        for (int page = 0; page < 100; ++page) {
            // A relative link, so each page's "up" link points to its own section's index, not the
            // home page.
            folder.write(fmt::format("{}/page-{:03}.html", dir, page),
                         fmt::format("<!doctype html><h1>Page {} of section {}</h1><a href=\"index.html\">up</a>", page,
                                     section));
        }
    }
}

} // namespace tarnwick::test
