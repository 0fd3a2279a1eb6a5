#pragma once
#include "TarnwickCore/Site/SiteFileRecord.h"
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
    // A page's id is its relative path; a source file has none.
    EditableDocument(std::u16string relativePath, const std::filesystem::path& url, std::u16string title,
                     EditableDocumentKind kind)
        : record_(std::move(relativePath), url, std::move(title)), kind_(kind) {}
    // A document of these shared texts (a page's, held by the site map too).
    EditableDocument(SiteFileRecord record, EditableDocumentKind kind) : record_(std::move(record)), kind_(kind) {}

    const std::u16string& id() const { return record_.relativePath(); }
    // "/"-separated, no leading or trailing "/".
    const std::u16string& relativePath() const { return record_.relativePath(); }
    // Made when asked, as a page's (see SitePage::url).
    std::filesystem::path url() const { return record_.url(); }
    // A page's title; a source file's relative path.
    const std::u16string& title() const { return record_.title(); }
    EditableDocumentKind kind() const { return kind_; }
    // The page id for a page; absent for a source file. A view that lives as long as the
    // document (or any copy of it).
    std::optional<std::u16string_view> pageID() const {
        if (kind_ != EditableDocumentKind::htmlPage) return std::nullopt;
        return std::u16string_view(record_.relativePath());
    }

    friend bool operator==(const EditableDocument&, const EditableDocument&) = default;

private:
    SiteFileRecord record_;
    EditableDocumentKind kind_;
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::EditableDocument> {
    size_t operator()(const tarnwick::EditableDocument& document) const noexcept;
};
