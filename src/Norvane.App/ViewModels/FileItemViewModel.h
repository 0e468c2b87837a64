#pragma once

#include "Norvane.App/ViewModels/FileColorClass.h"
#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/FileSystem/FileEntryAttributes.h"
#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QString>

#include <memory>
#include <optional>

namespace Norvane {

class ColumnLayoutViewModel;
class IFileColorClassifier;
class ILocalizationService;
struct FileSystemEntry;

// One row of a file panel. A plain value shared by pointer, not a QObject: a folder of
// 100,000 entries must not cost 100,000 QObjects. Rows are built on the listing thread with
// their sort keys; display texts that need time zones or translations are made on first
// display, on the UI thread. Changes of the mutable members go through the panel, which
// tells the views.
class FileItemViewModel
{
public:
    FileItemViewModel(QString name, VfsPath path, bool isDirectory, bool isParent, qint64 size, DateTimeOffset modified,
        DateTimeOffset created, FileEntryAttributes attributes, QString extension, FileColorClass colorClass);

    static std::shared_ptr<FileItemViewModel> FromEntry(const FileSystemEntry& entry,
        const IFileColorClassifier* classifier, std::shared_ptr<ILocalizationService> localization = nullptr);
    static std::shared_ptr<FileItemViewModel> Parent(
        const VfsPath& parentPath, std::shared_ptr<ILocalizationService> localization = nullptr);

    const QString Name;
    const VfsPath Path;
    const bool IsDirectory;
    const bool IsParent;
    const qint64 Size;
    const DateTimeOffset Modified;
    const DateTimeOffset Created;
    const FileEntryAttributes Attributes;
    const QString Extension;
    const FileColorClass ColorClass;
    // Name and extension upper-cased per code unit, for sorting and the quick filter.
    const QString FoldedName;
    const QString FoldedExtension;

    // "<DIR>" for folders, "<UP>" for the parent row, else the size for people; a computed
    // folder size replaces it.
    QString SizeText() const;
    void SetSizeText(QString text) { Texts().Size = std::move(text); }
    const QString& ModifiedText() const;
    const QString& CreatedText() const;
    QString AttributesText() const;
    const QString& TypeText() const;
    QString Glyph() const;

    // ---- mutable; the panel changes them and notifies the views ----
    bool IsMarked = false;
    bool IsEditing = false;
    QString EditName;
    std::optional<QString> Comment;
    // The layout the row's cells follow; none until a panel gives its own (the view then
    // uses its default columns). Rows are built on listing threads, so no layout QObject is
    // made for them there.
    ColumnLayoutViewModel* Columns = nullptr;

    // "yyyy-MM-dd HH:mm" in local time; "" for an absent time.
    static QString FormatTime(const DateTimeOffset& time);
    static QString FoldOrdinal(const QString& text);

private:
    // Texts made on first display. Only rows a view shows get them, so a row carries one
    // pointer for them until then.
    struct DisplayTexts
    {
        std::optional<QString> Size;
        std::optional<QString> Modified;
        std::optional<QString> Created;
        std::optional<QString> Type;
    };
    DisplayTexts& Texts() const;

    std::shared_ptr<ILocalizationService> m_localization;
    mutable std::unique_ptr<DisplayTexts> m_texts;
};

using FileItemPtr = std::shared_ptr<FileItemViewModel>;

} // namespace Norvane
