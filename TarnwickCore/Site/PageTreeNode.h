#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One node of a site's primary page tree. The id is the page id when the node stands for a
// page, otherwise "virtual:" followed by the title; ids are not unique within a tree (two
// folders with the same title, or a root page that is also a leaf of its folder).
class PageTreeNode {
public:
    PageTreeNode(std::u16string title, std::optional<std::u16string> pageID, std::vector<PageTreeNode> children = {});

    const std::u16string& id() const { return id_; }
    const std::u16string& title() const { return title_; }
    const std::optional<std::u16string>& pageID() const { return pageID_; }
    const std::vector<PageTreeNode>& children() const { return children_; }

    // The node's own page id, then its children's, depth first.
    std::vector<std::u16string> flattenedPageIDs() const;
    // The children, or nullopt when there are none, so a leaf shows no disclosure control.
    std::optional<std::vector<PageTreeNode>> outlineChildren() const;

    friend bool operator==(const PageTreeNode& a, const PageTreeNode& b);

private:
    void appendPageIDs(std::vector<std::u16string>& out) const;

    std::u16string id_;
    std::u16string title_;
    std::optional<std::u16string> pageID_;
    std::vector<PageTreeNode> children_;
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::PageTreeNode> {
    size_t operator()(const tarnwick::PageTreeNode& node) const noexcept;
};
