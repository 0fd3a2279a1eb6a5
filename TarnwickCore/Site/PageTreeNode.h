#pragma once
#include "TarnwickCore/Site/SiteFileRecord.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class SitePage;

// One node of a site's primary page tree. The id is the page id when the node stands for a
// page, otherwise "virtual:" followed by the title; ids are not unique within a tree (two
// folders with the same title, or a root page that is also a leaf of its folder).
class PageTreeNode {
public:
    PageTreeNode(std::u16string title, std::optional<std::u16string> pageID, std::vector<PageTreeNode> children = {});
    // A node standing for the page, under its title: it holds the page's own texts, not a copy.
    explicit PageTreeNode(const SitePage& page, std::vector<PageTreeNode> children = {});

    // Made on each call.
    std::u16string id() const;
    const std::u16string& title() const { return record_.title(); }
    // A view of the page id, which lives as long as the node (or any copy of it).
    std::optional<std::u16string_view> pageID() const {
        if (!hasPage_) return std::nullopt;
        return std::u16string_view(record_.relativePath());
    }
    const std::vector<PageTreeNode>& children() const { return children_; }

    // The node's own page id, then its children's, depth first.
    std::vector<std::u16string> flattenedPageIDs() const;
    // The children, or nullopt when there are none, so a leaf shows no disclosure control.
    std::optional<std::vector<PageTreeNode>> outlineChildren() const;

    friend bool operator==(const PageTreeNode& a, const PageTreeNode& b);

private:
    void appendPageIDs(std::vector<std::u16string>& out) const;

    // The page's record, or for a node without page one holding only the title.
    SiteFileRecord record_;
    bool hasPage_ = false;
    std::vector<PageTreeNode> children_;
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::PageTreeNode> {
    size_t operator()(const tarnwick::PageTreeNode& node) const noexcept;
};
