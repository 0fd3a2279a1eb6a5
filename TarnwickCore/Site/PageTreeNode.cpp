/*
 * Builds page tree nodes on a shared SiteFileRecord, derives their ids, collects page ids depth
 * first, and defines an equality and a hash. Both look only at page id, title and children, never
 * at the record's file.
 */
#include "TarnwickCore/Site/PageTreeNode.h"

#include "TarnwickCore/Site/HashCombine.h"
#include "TarnwickCore/Site/SitePage.h"

namespace tarnwick {

// Members start in declaration order, record_ before hasPage_. Moving the text out of *pageID
// leaves the optional engaged, so hasPage_ still reads true. A node without a page gets a record
// with no folder, so its url is empty.
PageTreeNode::PageTreeNode(std::u16string title, std::optional<std::u16string> pageID, std::vector<PageTreeNode> children)
    : record_(pageID ? std::move(*pageID) : std::u16string(), SiteFileRecord::Folder(), std::move(title)),
      hasPage_(pageID.has_value()), children_(std::move(children)) {}

PageTreeNode::PageTreeNode(const SitePage& page, std::vector<PageTreeNode> children)
    : record_(page.record()), hasPage_(true), children_(std::move(children)) {}

std::u16string PageTreeNode::id() const {
    // A folder titled "Guides" gets "virtual:Guides", and every folder with that title gets the
    // same id.
    return hasPage_ ? record_.relativePath() : u"virtual:" + record_.title();
}

std::vector<std::u16string> PageTreeNode::flattenedPageIDs() const {
    std::vector<std::u16string> out;
    appendPageIDs(out);
    return out;
}

void PageTreeNode::appendPageIDs(std::vector<std::u16string>& out) const {
    // A node without a page adds no id of its own, but its descendants' pages are still collected
    // beneath it.
    if (hasPage_) out.push_back(record_.relativePath());
    for (const auto& child : children_) child.appendPageIDs(out);
}

std::optional<std::vector<PageTreeNode>> PageTreeNode::outlineChildren() const {
    if (children_.empty()) return std::nullopt;
    return children_;
}

bool operator==(const PageTreeNode& a, const PageTreeNode& b) {
    // The record's file is not compared, so two nodes with one page id, one title and equal
    // children are equal whatever file they point to.
    return a.pageID() == b.pageID() && a.title() == b.title() && a.children_ == b.children_;
}

} // namespace tarnwick

size_t std::hash<tarnwick::PageTreeNode>::operator()(const tarnwick::PageTreeNode& node) const noexcept {
    size_t seed = 0;
    tarnwick::hashCombineValue(seed, node.id());
    tarnwick::hashCombineValue(seed, node.title());
    tarnwick::hashCombine(seed, node.pageID() ? 1 : 0);
    if (auto pageID = node.pageID()) tarnwick::hashCombineValue(seed, *pageID);
    tarnwick::hashCombine(seed, node.children().size());
    // Each child's hash is computed recursively, so hashing a node costs time in proportion to its
    // whole subtree.
    for (const auto& child : node.children()) tarnwick::hashCombine(seed, (*this)(child));
    return seed;
}
