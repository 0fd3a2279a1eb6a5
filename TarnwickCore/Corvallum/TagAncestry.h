#pragma once
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

// The names of the elements open around a tag, innermost first. The tags of one scan share
// their common tails, so a page nested thousands of levels deep costs one node per element
// rather than one whole list per element.
class TagAncestry {
    struct Node {
        std::u16string name;
        std::shared_ptr<Node> parent;
        size_t depth = 1;
    };

public:
    TagAncestry() = default;
    TagAncestry(std::initializer_list<std::u16string> innermostFirst);
    TagAncestry(const TagAncestry&) = default;
    TagAncestry& operator=(const TagAncestry& other);
    TagAncestry(TagAncestry&&) noexcept = default;
    TagAncestry& operator=(TagAncestry&& other) noexcept;
    ~TagAncestry();

    // This list with `name` as the new innermost entry.
    TagAncestry pushing(std::u16string name) const;

    size_t size() const { return head_ ? head_->depth : 0; }
    bool empty() const { return !head_; }
    std::vector<std::u16string> names() const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::u16string;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::u16string*;
        using reference = const std::u16string&;

        const_iterator() = default;
        reference operator*() const { return node_->name; }
        pointer operator->() const { return &node_->name; }
        const_iterator& operator++() {
            node_ = node_->parent.get();
            return *this;
        }
        const_iterator operator++(int) {
            auto copy = *this;
            ++*this;
            return copy;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        friend class TagAncestry;
        explicit const_iterator(const Node* node) : node_(node) {}
        const Node* node_ = nullptr;
    };
    const_iterator begin() const { return const_iterator(head_.get()); }
    const_iterator end() const { return const_iterator(); }

    friend bool operator==(const TagAncestry& a, const TagAncestry& b);
    friend bool operator==(const TagAncestry& a, const std::vector<std::u16string>& b);

private:
    void release() noexcept;
    std::shared_ptr<Node> head_;
};

} // namespace tarnwick
