#pragma once
// A generated static site for benchmarks: pages of about `pageBytes` each, in nested folders,
// with links to sibling, parent and distant pages, to assets, to missing routes and outside.
#include "Tests/Support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace tarnwick::bench {

struct GeneratedSite {
    std::filesystem::path root;
    std::vector<std::string> pagePaths;   // relative, "/"-separated, in generation order
    std::vector<std::string> assetPaths;  // relative
    size_t pageBytes = 0;                 // total bytes of all pages
};

// Writes the site into `root` (created when missing). Deterministic for a given seed.
// Layout: section<S>/topic<T>/page-<N>.html with an index.html in every folder, plus a
// top-level index.html, styles and images.
inline GeneratedSite generateSite(const std::filesystem::path& root, size_t pageCount = 5000,
                                  size_t pageBytes = 10 * 1024, unsigned seed = 1) {
    namespace fs = std::filesystem;
    GeneratedSite site;
    site.root = root;
    fs::create_directories(root / "assets" / "img");
    for (const char* asset : {"assets/site.css", "assets/app.js", "assets/img/logo.png"}) {
        std::ofstream(root / asset) << "/* asset */\n";
        site.assetPaths.push_back(asset);
    }

    // Folders: sections of topics, with a page per folder index; the rest spread evenly.
    const size_t sections = 10, topics = 10;
    std::vector<std::string> pages = {"index.html"};
    for (size_t s = 0; s < sections && pages.size() < pageCount; ++s) {
        pages.push_back("section" + std::to_string(s) + "/index.html");
        for (size_t t = 0; t < topics && pages.size() < pageCount; ++t) {
            pages.push_back("section" + std::to_string(s) + "/topic" + std::to_string(t) + "/index.html");
        }
    }
    for (size_t n = 0; pages.size() < pageCount; ++n) {
        size_t folder = n % (sections * topics);
        pages.push_back("section" + std::to_string(folder / topics) + "/topic" + std::to_string(folder % topics) +
                        "/page-" + std::to_string(n / (sections * topics)) + ".html");
    }

    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    static const char* words[] = {"tarn", "wick", "site", "page", "editor", "preview", "link", "caf\xC3\xA9",
                                  "na\xC3\xAFve", "stream", "folder", "moss", "heron", "lantern", "quiet"};
    auto relativeLink = [&](const std::string& from, const std::string& to) {
        // The path of `to` written relative to the folder of `from`.
        fs::path rel = fs::path(to).lexically_relative(fs::path(from).parent_path());
        return rel.generic_string();
    };

    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string& path = pages[i];
        std::string html;
        html.reserve(pageBytes + 1024);
        html += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Page " + std::to_string(i) +
                "</title>\n<link rel=\"stylesheet\" href=\"/assets/site.css\">\n</head>\n<body>\n<nav>\n";
        // Links of every kind: pages near and far, extensionless and folder routes, assets,
        // missing routes, fragments, outside addresses.
        html += "  <a href=\"/\">Home</a>\n";
        html += "  <a href=\"" + relativeLink(path, pages[(i + 1) % pages.size()]) + "\">Next</a>\n";
        html += "  <a href=\"" + relativeLink(path, pages[pick(pages.size())]) + "\">Random</a>\n";
        html += "  <a href=\"/" + pages[pick(pages.size())] + "#top\">Absolute</a>\n";
        html += "  <a href=\"../index.html\">Up</a>\n";
        html += "  <a class=\"btn\" href='/section" + std::to_string(pick(sections)) + "/'>Section</a>\n";
        html += "  <a href=\"/assets/site.css\">Styles</a>\n";
        html += "  <a href=\"/assets/img/logo.png?v=2\">Logo</a>\n";
        html += "  <a href=\"missing-" + std::to_string(pick(50)) + ".html\">Missing</a>\n";
        html += "  <a href=\"#content\">Skip</a>\n";
        html += "  <a href=\"https://example.com/" + std::to_string(i) + "\">Elsewhere</a>\n";
        html += "  <a href=\"mailto:someone@example.com\">Mail</a>\n";
        html += "</nav>\n<main id=\"content\">\n<h1>Heading of <em>page</em> " + std::to_string(i) + " &amp; more</h1>\n";
        size_t paragraph = 0;
        while (html.size() < pageBytes - 200) {
            html += "<p class=\"para-" + std::to_string(paragraph++ % 7) + "\">";
            for (int w = 0; w < 40; ++w) {
                html += words[pick(std::size(words))];
                html += ' ';
            }
            if (paragraph % 5 == 0) {
                html += "<a href=\"" + relativeLink(path, pages[pick(pages.size())]) + "\">see also</a>";
            }
            html += "</p>\n";
        }
        html += "</main>\n<script src=\"/assets/app.js\"></script>\n</body>\n</html>\n";
        fs::path file = root / path;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << html;
        site.pageBytes += html.size();
        site.pagePaths.push_back(path);
    }
    return site;
}

// A generated site in a temporary folder, removed on destruction.
class TemporarySite {
public:
    explicit TemporarySite(size_t pageCount = 5000, size_t pageBytes = 10 * 1024, unsigned seed = 1)
        : site_(generateSite(folder_.path(), pageCount, pageBytes, seed)) {}

    const GeneratedSite& site() const { return site_; }
    const std::filesystem::path& root() const { return site_.root; }

private:
    test::TemporaryFolder folder_;
    GeneratedSite site_;
};

} // namespace tarnwick::bench
