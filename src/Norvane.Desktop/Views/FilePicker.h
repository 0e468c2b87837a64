#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace Norvane {

enum class FilePickerMode {
    OpenFile,
    SaveFile,
    Folder,
};

// What a view asks a file or folder picker for.
struct FilePickerRequest
{
    FilePickerMode Mode = FilePickerMode::OpenFile;
    QString Title;
    // Where the picker opens; empty for its own choice.
    QString Folder;
    // The name a save picker suggests.
    QString SuggestedName;
    // Added to a saved name that has none ("json").
    QString DefaultSuffix;
    // Qt name filters ("Settings (*.json)").
    QStringList NameFilters;

    bool operator==(const FilePickerRequest&) const = default;
};

// The one seam through which views pick files and folders, so tests can answer in place of a
// person. A pick is shown modally over the owner and answers through its future: the chosen
// local path, or none when the picker was cancelled.
class IFilePicker
{
public:
    virtual ~IFilePicker() = default;
    virtual QFuture<std::optional<QString>> PickAsync(QWidget* owner, const FilePickerRequest& request) = 0;
    // Several at once, where the picker can: the chosen local paths, none when cancelled. A
    // picker that only knows one answers with that one.
    virtual QFuture<QStringList> PickManyAsync(QWidget* owner, const FilePickerRequest& request);
};

// The picker in use: Qt's file dialog unless a test put another one in place. UI thread only.
class FilePicker
{
public:
    static IFilePicker& Current();
    // Puts a picker in place (none: Qt's again) and returns the one it replaced.
    static std::shared_ptr<IFilePicker> Replace(std::shared_ptr<IFilePicker> picker);
};

// Qt's own file dialog, opened with open() and answered on finished.
class QtFilePicker final : public IFilePicker
{
public:
    QFuture<std::optional<QString>> PickAsync(QWidget* owner, const FilePickerRequest& request) override;
    QFuture<QStringList> PickManyAsync(QWidget* owner, const FilePickerRequest& request) override;
};

} // namespace Norvane
