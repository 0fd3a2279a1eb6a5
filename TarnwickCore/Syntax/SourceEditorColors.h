/*
 * Holds the editor's fixed palette as compile-time colour constants and maps a highlight kind to
 * its foreground colour. RGBAColor keeps plain components, and its white and rgb helpers build
 * opaque greys and mixes. SourceEditorColors::color switches over HTMLSyntaxKind and returns the
 * constant of the same name, falling back to the plain text colour.
 */
#pragma once
#include "TarnwickCore/Syntax/HTMLSyntaxKind.h"

namespace tarnwick {

// A colour as plain components from 0 to 1; the editor turns it into its toolkit's type.
struct RGBAColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // A grey with all three channels at `level`, always opaque; e.g. white(0.105) gives the
    // near-black background.
    static constexpr RGBAColor white(double level) { return {level, level, level, 1}; }
    static constexpr RGBAColor rgb(double r, double g, double b) { return {r, g, b, 1}; }

    // Compares all four components exactly, so colours built from the same literals compare equal.
    friend bool operator==(const RGBAColor&, const RGBAColor&) = default;
};

// The editor's fixed palette. It does not follow the appearance setting.
struct SourceEditorColors {
    static constexpr RGBAColor background = RGBAColor::white(0.105);
    static constexpr RGBAColor text = RGBAColor::white(0.88);
    // The gutter (0.085) sits slightly darker than the text area (0.105), and its separator at
    // 0.18 is lighter than both so the edge shows.
    static constexpr RGBAColor gutterBackground = RGBAColor::white(0.085);
    static constexpr RGBAColor gutterSeparator = RGBAColor::white(0.18);
    static constexpr RGBAColor tagBracket = RGBAColor::rgb(0.52, 0.60, 0.70);
    static constexpr RGBAColor tagName = RGBAColor::rgb(0.39, 0.72, 1.0);
    // Several kinds share a colour: attributeName and property, attributeOperator and punctuation,
    // attributeValue and string, declaration and keyword.
    static constexpr RGBAColor attributeName = RGBAColor::rgb(0.95, 0.72, 0.42);
    static constexpr RGBAColor attributeOperator = RGBAColor::white(0.72);
    static constexpr RGBAColor attributeValue = RGBAColor::rgb(0.66, 0.86, 0.54);
    static constexpr RGBAColor comment = RGBAColor::rgb(0.48, 0.58, 0.48);
    static constexpr RGBAColor declaration = RGBAColor::rgb(0.82, 0.62, 0.96);
    static constexpr RGBAColor entity = RGBAColor::rgb(0.94, 0.58, 0.78);
    static constexpr RGBAColor keyword = RGBAColor::rgb(0.82, 0.62, 0.96);
    static constexpr RGBAColor string = RGBAColor::rgb(0.66, 0.86, 0.54);
    static constexpr RGBAColor number = RGBAColor::rgb(0.95, 0.64, 0.50);
    static constexpr RGBAColor property = RGBAColor::rgb(0.95, 0.72, 0.42);
    static constexpr RGBAColor function = RGBAColor::rgb(0.43, 0.78, 0.95);
    static constexpr RGBAColor variable = RGBAColor::rgb(0.88, 0.88, 0.82);
    static constexpr RGBAColor type = RGBAColor::rgb(0.78, 0.72, 1.0);
    static constexpr RGBAColor punctuation = RGBAColor::white(0.72);
    // A secondary label on the dark editor background; the editor may take its theme's
    // secondary foreground colour instead.
    static constexpr RGBAColor foldMarker = {1.0, 1.0, 1.0, 0.55};

    // The foreground colour of a highlight kind: the member named like the kind.
    static constexpr RGBAColor color(HTMLSyntaxKind kind) {
        switch (kind) {
        case HTMLSyntaxKind::tagBracket: return tagBracket;
        case HTMLSyntaxKind::tagName: return tagName;
        case HTMLSyntaxKind::attributeName: return attributeName;
        case HTMLSyntaxKind::attributeOperator: return attributeOperator;
        case HTMLSyntaxKind::attributeValue: return attributeValue;
        case HTMLSyntaxKind::comment: return comment;
        case HTMLSyntaxKind::declaration: return declaration;
        case HTMLSyntaxKind::entity: return entity;
        case HTMLSyntaxKind::keyword: return keyword;
        case HTMLSyntaxKind::string: return string;
        case HTMLSyntaxKind::number: return number;
        case HTMLSyntaxKind::property: return property;
        case HTMLSyntaxKind::function: return function;
        case HTMLSyntaxKind::variable: return variable;
        case HTMLSyntaxKind::type: return type;
        case HTMLSyntaxKind::punctuation: return punctuation;
        }
        // Reached for any kind without a case above, such as a value cast into the enum from an
        // integer; that text takes the default text colour.
        return text;
    }
};

} // namespace tarnwick
