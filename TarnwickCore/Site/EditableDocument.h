#pragma once
#include "TarnwickCore/Text/EnumNames.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

enum class EditableDocumentKind {
    htmlPage,    // an HTML page of the site map
    sourceFile,  // a script or style file under "src" of a frontend project
};

inline constexpr auto editableDocumentKindNames = enumNames<EditableDocumentKind, char16_t>({
    {EditableDocumentKind::htmlPage, u"htmlPage"},
    {EditableDocumentKind::sourceFile, u"sourceFile"},
});

constexpr std::u16string_view rawValue(EditableDocumentKind kind) { return editableDocumentKindNames.name(kind); }

constexpr std::optional<EditableDocumentKind> editableDocumentKind(std::u16string_view raw) {
    return editableDocumentKindNames.value(raw);
}

// One file of the opened site that the editor can open; identified by its relative path.
class EditableDocument {
public:
    EditableDocument(std::u16string relativePath, const std::filesystem::path& url, std::u16string title,
                     EditableDocumentKind kind, std::optional<std::u16string> pageID)
        : relativePath_(std::move(relativePath)), url_(url.native()), title_(std::move(title)), kind_(kind),
          pageID_(std::move(pageID)) {}

    const std::u16string& id() const { return relativePath_; }
    // "/"-separated, no leading or trailing "/".
    const std::u16string& relativePath() const { return relativePath_; }
    // Kept as its text, as a page's (see SitePage::url).
    std::filesystem::path url() const { return url_; }
    // A page's title; a source file's relative path.
    const std::u16string& title() const { return title_; }
    EditableDocumentKind kind() const { return kind_; }
    // The page id for a page; absent for a source file.
    const std::optional<std::u16string>& pageID() const { return pageID_; }

    friend bool operator==(const EditableDocument&, const EditableDocument&) = default;

private:
    std::u16string relativePath_;
    std::string url_;
    std::u16string title_;
    EditableDocumentKind kind_;
    std::optional<std::u16string> pageID_;
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::EditableDocument> {
    size_t operator()(const tarnwick::EditableDocument& document) const noexcept;
};
