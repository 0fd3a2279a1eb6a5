#include "TarnwickCore/Site/PageTreeNode.h"

#include "TarnwickCore/Site/HashCombine.h"

namespace tarnwick {

PageTreeNode::PageTreeNode(std::u16string title, std::optional<std::u16string> pageID, std::vector<PageTreeNode> children)
    : id_(pageID ? *pageID : u"virtual:" + title), title_(std::move(title)), pageID_(std::move(pageID)),
      children_(std::move(children)) {}

std::vector<std::u16string> PageTreeNode::flattenedPageIDs() const {
    std::vector<std::u16string> out;
    appendPageIDs(out);
    return out;
}

void PageTreeNode::appendPageIDs(std::vector<std::u16string>& out) const {
    if (pageID_) out.push_back(*pageID_);
    for (const auto& child : children_) child.appendPageIDs(out);
}

std::optional<std::vector<PageTreeNode>> PageTreeNode::outlineChildren() const {
    if (children_.empty()) return std::nullopt;
    return children_;
}

bool operator==(const PageTreeNode& a, const PageTreeNode& b) {
    return a.id_ == b.id_ && a.title_ == b.title_ && a.pageID_ == b.pageID_ && a.children_ == b.children_;
}

} // namespace tarnwick

size_t std::hash<tarnwick::PageTreeNode>::operator()(const tarnwick::PageTreeNode& node) const noexcept {
    size_t seed = 0;
    tarnwick::hashCombineValue(seed, node.id());
    tarnwick::hashCombineValue(seed, node.title());
    tarnwick::hashCombine(seed, node.pageID() ? 1 : 0);
    if (node.pageID()) tarnwick::hashCombineValue(seed, *node.pageID());
    tarnwick::hashCombine(seed, node.children().size());
    for (const auto& child : node.children()) tarnwick::hashCombine(seed, (*this)(child));
    return seed;
}
