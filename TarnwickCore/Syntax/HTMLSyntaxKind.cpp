/*
 * Turns a tree-sitter capture name into a highlight kind by splitting it at dots and trying rules
 * in a fixed order, and maps each kind back to its case name through a table kept in the enum's
 * declaration order.
 */
#include "TarnwickCore/Syntax/HTMLSyntaxKind.h"

#include <array>
#include <initializer_list>

namespace tarnwick {

HTMLSyntaxKind htmlSyntaxKind(std::string_view captureName) {
    // Split at "." without allocating; a capture name has a handful of parts.
    std::array<std::string_view, 16> parts;
    size_t count = 0;
    size_t start = 0;
    // `start <= size` lets the part after the last dot be taken; for "a.b" the parts are "a" and
    // "b". Empty parts from doubled or edge dots are skipped, and parts past the sixteenth are not
    // looked at.
    while (start <= captureName.size() && count < parts.size()) {
        size_t dot = captureName.find('.', start);
        if (dot == std::string_view::npos) dot = captureName.size();
        if (dot > start) parts[count++] = captureName.substr(start, dot - start);
        start = dot + 1;
    }
    auto has = [&](std::initializer_list<std::string_view> names) {
        for (size_t i = 0; i < count; ++i) {
            for (auto n : names) {
                if (parts[i] == n) return true;
            }
        }
        return false;
    };
    // The first rule that holds wins: "tag.delimiter" gives tagBracket before the tag rule is
    // tried, and "comment.tag" gives comment.
    if (has({"comment"})) return HTMLSyntaxKind::comment;
    if (has({"tag"}) && has({"delimiter"})) return HTMLSyntaxKind::tagBracket;
    if (has({"tag"})) return HTMLSyntaxKind::tagName;
    if (has({"attribute"})) return HTMLSyntaxKind::attributeName;
    if (has({"string"})) return HTMLSyntaxKind::string;
    if (has({"keyword", "conditional", "repeat"})) return HTMLSyntaxKind::keyword;
    if (has({"number", "float"})) return HTMLSyntaxKind::number;
    if (has({"property"})) return HTMLSyntaxKind::property;
    if (has({"function", "method"})) return HTMLSyntaxKind::function;
    if (has({"type", "constructor"})) return HTMLSyntaxKind::type;
    if (has({"variable", "constant", "identifier"})) return HTMLSyntaxKind::variable;
    if (has({"operator"})) return HTMLSyntaxKind::attributeOperator;
    if (has({"punctuation"})) return HTMLSyntaxKind::punctuation;
    // Reached by any name that no rule matches, the empty name included.
    return HTMLSyntaxKind::declaration;
}

std::string_view name(HTMLSyntaxKind kind) {
    static constexpr std::string_view names[] = {
        "tagBracket", "tagName", "attributeName", "attributeOperator", "attributeValue", "comment",
        "declaration", "entity", "keyword", "string", "number", "property", "function", "variable",
        "type", "punctuation",
    };
    // The array is indexed by the enum's value, so its entries must follow the enum's declaration
    // order.
    return names[static_cast<int>(kind)];
}

} // namespace tarnwick
