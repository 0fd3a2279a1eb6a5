#pragma once
#include <string_view>

namespace tarnwick {

// Highlight categories of the editor. The declaration order is fixed: colours are keyed by case.
enum class HTMLSyntaxKind {
    tagBracket,
    tagName,
    attributeName,
    attributeOperator,
    attributeValue,
    comment,
    declaration,
    entity,
    keyword,
    string,
    number,
    property,
    function,
    variable,
    type,
    punctuation,
};

inline constexpr int htmlSyntaxKindCount = 16;

// The kind of a tree-sitter capture name such as "function.method.call": the name's
// dot-separated parts are matched whole, in a fixed order of rules; no rule gives `declaration`.
HTMLSyntaxKind htmlSyntaxKind(std::string_view captureName);

// The case name, for messages and tests ("tagBracket").
std::string_view name(HTMLSyntaxKind kind);

} // namespace tarnwick
