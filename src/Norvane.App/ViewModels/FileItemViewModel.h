#pragma once

#include "Norvane.App/Services/FileColorClass.h"
#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/FileSystem/FileEntryAttributes.h"
#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace Norvane {

class IFileColorClassifier;
class ILocalizationService;
struct FileSystemEntry;

// What a row is made of, besides where it lives.
struct FileRowFacts
{
    QString Name;
    bool IsDirectory = false;
    bool IsParent = false;
    qint64 Size = 0;
    DateTimeOffset Modified;
    DateTimeOffset Created;
    FileEntryAttributes Attributes = FileEntryAttributes::None;
    FileColorClass ColorClass = FileColorClass::Default;
};

class FileRowBlock;

// One row of a file panel. A plain value shared by pointer, not a QObject: a folder of
// 100,000 entries must not cost 100,000 QObjects, and every member counts. Rows are built on
// the listing thread; sort keys are taken from the name when sorting; display texts that need time zones or
// translations are made on first display, on the UI thread. Changes of the mutable members go through the panel, which
// tells the views.
class FileItemViewModel
{
public:
    // What the rows of one listing share: the listed folder (or, for a row alone, its own
    // path) and the texts' language.
    struct Context
    {
        VfsPath Location;
        std::shared_ptr<ILocalizationService> Localization;
    };

    static std::shared_ptr<const Context> MakeContext(
        VfsPath folder, std::shared_ptr<ILocalizationService> localization = nullptr);
    // A row alone, at `path`.
    static std::shared_ptr<FileItemViewModel> Make(
        const FileRowFacts& facts, VfsPath path, std::shared_ptr<ILocalizationService> localization = nullptr);
    // `folder` is the listed folder: a row whose path is that folder's child by its name keeps
    // only the shared folder and makes its path when asked, since a path per row would be the
    // largest part of a big listing.
    static std::shared_ptr<FileItemViewModel> FromEntry(
        FileSystemEntry&& entry, const std::shared_ptr<const Context>& folder, const IFileColorClassifier* classifier);
    static std::shared_ptr<FileItemViewModel> FromEntry(FileSystemEntry&& entry,
        const std::shared_ptr<const VfsPath>& folder, const IFileColorClassifier* classifier,
        std::shared_ptr<ILocalizationService> localization = nullptr);
    static std::shared_ptr<FileItemViewModel> FromEntry(const FileSystemEntry& entry,
        const IFileColorClassifier* classifier, std::shared_ptr<ILocalizationService> localization = nullptr);
    static std::shared_ptr<FileItemViewModel> Parent(
        const VfsPath& parentPath, std::shared_ptr<ILocalizationService> localization = nullptr);

    FileItemViewModel(const FileItemViewModel&) = delete;
    FileItemViewModel& operator=(const FileItemViewModel&) = delete;
    ~FileItemViewModel() = default;

    // The members are in the order that packs them tightly: there can be a million rows, and
    // the name's characters follow the row in the same block instead of a string of their own.
    const qint64 Size;

private:
    // Location is the listed folder when the row is its child by its name, else (m_ownPath)
    // the row's own path. The row's block holds the context.
    const Context* m_context;
    // What only some rows ever need: texts made on first display (only rows a view shows
    // get them), a name being edited, a comment. A row carries one pointer for them until then.
    struct RowExtras
    {
        std::optional<QString> Size;
        std::optional<QString> Modified;
        std::optional<QString> Created;
        std::optional<QString> Type;
        QString EditName;
        std::optional<QString> Comment;
    };
    mutable std::unique_ptr<RowExtras> m_extras;
    const qint64 m_modifiedTicks;
    const qint64 m_createdTicks;
    const quint32 m_nameSize;
    const qint16 m_modifiedOffset;
    const qint16 m_createdOffset;

public:
    const FileEntryAttributes Attributes;
    const FileColorClass ColorClass;
    const bool IsDirectory;
    const bool IsParent;
    // ---- mutable; the panel changes them and notifies the views ----
    bool IsMarked = false;
    bool IsEditing = false;
    // Set once when the row is made: the listing gave the time to the minute or day only.
    bool ModifiedIsApproximate = false;

private:
    const bool m_ownPath;

public:
    // The name, copied out; NameView reads it in place.
    QString Name() const { return NameView().toString(); }
    QStringView NameView() const
    {
        return QStringView(reinterpret_cast<const char16_t*>(this + 1), static_cast<qsizetype>(m_nameSize));
    }
    DateTimeOffset Modified() const { return DateTimeOffset(m_modifiedTicks, m_modifiedOffset); }
    DateTimeOffset Created() const { return DateTimeOffset(m_createdTicks, m_createdOffset); }
    VfsPath Path() const;
    // Text after the last dot of a file's name, unless that dot starts the name; a view of the name.
    QStringView Extension() const;

    // "<DIR>" for folders, "<UP>" for the parent row, else the size for people; a computed
    // folder size replaces it.
    QString SizeText() const;
    void SetSizeText(QString text) { Extras().Size = std::move(text); }
    const QString& ModifiedText() const;
    const QString& CreatedText() const;
    QString AttributesText() const;
    const QString& TypeText() const;
    QString Glyph() const;

    const QString& EditName() const;
    void SetEditName(QString name) { Extras().EditName = std::move(name); }
    const std::optional<QString>& Comment() const;
    void SetComment(std::optional<QString> comment);

    // "yyyy-MM-dd HH:mm" in local time; "" for an absent time.
    static QString FormatTime(const DateTimeOffset& time);
    // Upper-cased per code unit: the key of sorting by name and of the quick filter.
    static QString FoldOrdinal(QStringView text);

private:
    friend class FileRowBlock;
    friend class FileRowSlab;
    // Only a block makes rows: the name's characters are written right after the row.
    FileItemViewModel(const FileRowFacts& facts, const Context* context, bool ownPath);
    static FileRowFacts FactsOf(const FileSystemEntry& entry, const IFileColorClassifier* classifier);
    static std::shared_ptr<FileItemViewModel> Alone(
        const FileRowFacts& facts, std::shared_ptr<const Context> context, bool ownPath);
    RowExtras& Extras() const;
};

using FileItemPtr = std::shared_ptr<FileItemViewModel>;

// Makes the rows of one listing in blocks: one allocation per block of some hundred rows and
// their names, instead of three per row (the row, its share count, its name), which on a
// folder of a million rows is most of the panel's memory. A row keeps its block alive, so a
// row held after its listing is gone (a cursor, a quick view) holds its block, never a
// dangling row.
class FileRowSlab
{
public:
    FileRowSlab(std::shared_ptr<const FileItemViewModel::Context> folder, const IFileColorClassifier* classifier);

    // The row of an entry of the context's folder (its path is made when asked, when it is
    // the folder's child by its name).
    FileItemPtr Add(FileSystemEntry&& entry);

private:
    std::shared_ptr<const FileItemViewModel::Context> m_folder;
    const IFileColorClassifier* m_classifier;
    std::shared_ptr<FileRowBlock> m_block;
};

} // namespace Norvane
