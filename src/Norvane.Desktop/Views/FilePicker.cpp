#include "Norvane.Desktop/Views/FilePicker.h"

#include <QFileDialog>
#include <QPromise>

namespace Norvane {

namespace {

std::shared_ptr<IFilePicker>& Slot()
{
    static std::shared_ptr<IFilePicker> picker;
    return picker;
}

} // namespace

IFilePicker& FilePicker::Current()
{
    auto& picker = Slot();
    if (!picker)
        picker = std::make_shared<QtFilePicker>();
    return *picker;
}

std::shared_ptr<IFilePicker> FilePicker::Replace(std::shared_ptr<IFilePicker> picker)
{
    std::shared_ptr<IFilePicker> previous = std::move(Slot());
    Slot() = std::move(picker);
    return previous;
}

QFuture<std::optional<QString>> QtFilePicker::PickAsync(QWidget* owner, const FilePickerRequest& request)
{
    auto* dialog = new QFileDialog(owner, request.Title, request.Folder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    switch (request.Mode) {
    case FilePickerMode::OpenFile:
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case FilePickerMode::SaveFile:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        break;
    case FilePickerMode::Folder:
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    if (!request.NameFilters.isEmpty())
        dialog->setNameFilters(request.NameFilters);
    if (!request.DefaultSuffix.isEmpty())
        dialog->setDefaultSuffix(request.DefaultSuffix);
    if (!request.SuggestedName.isEmpty())
        dialog->selectFile(request.SuggestedName);

    // The promise dies with the dialog's connection: a dialog destroyed unanswered leaves a
    // cancelled future, which callers read as "nothing chosen".
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, promise](int code) {
        const QStringList chosen = dialog->selectedFiles();
        promise->addResult(
            code == QDialog::Accepted && !chosen.isEmpty() ? std::optional(chosen.first()) : std::nullopt);
        promise->finish();
    });
    dialog->open();
    return future;
}

} // namespace Norvane
