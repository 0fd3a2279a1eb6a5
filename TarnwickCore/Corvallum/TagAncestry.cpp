/*
 * Keeps a list of element names as a chain of nodes shared through shared_ptr. Each pushing adds
 * one head node that points at the existing chain, so lists built from one another share their
 * tails. Assignment and destruction go through release, which unlinks nodes one at a time. size
 * reads the depth stored in the head.
 */
#include "TarnwickCore/Corvallum/TagAncestry.h"

#include <algorithm>

namespace tarnwick {

TagAncestry::TagAncestry(std::initializer_list<std::u16string> innermostFirst) {
    std::vector<std::u16string> names(innermostFirst);
    // Pushing from the outermost name inwards leaves the first listed name as head: {"b", "div",
    // "body"} pushes body, then div, then b.
    for (auto it = names.rbegin(); it != names.rend(); ++it) *this = pushing(*it);
}

TagAncestry& TagAncestry::operator=(const TagAncestry& other) {
    if (this != &other) {
        TagAncestry copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TagAncestry& TagAncestry::operator=(TagAncestry&& other) noexcept {
    if (this != &other) {
        release();
        head_ = std::move(other.head_);
    }
    return *this;
}

TagAncestry::~TagAncestry() { release(); }

// Dropping a long chain node by node keeps the destructor from recursing once per level.
void TagAncestry::release() noexcept {
    std::shared_ptr<Node> node = std::move(head_);
    // Stops at the first node that another list still holds; that node and its tail stay alive
    // through the other owner.
    while (node && node.use_count() == 1) {
        std::shared_ptr<Node> parent = std::move(node->parent);
        node = std::move(parent);
    }
}

TagAncestry TagAncestry::pushing(std::u16string name) const {
    TagAncestry result;
    result.head_ = std::make_shared<Node>(Node{std::move(name), head_, size() + 1});
    return result;
}

std::vector<std::u16string> TagAncestry::names() const { return {begin(), end()}; }

bool operator==(const TagAncestry& a, const TagAncestry& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const TagAncestry& a, const std::vector<std::u16string>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace tarnwick
