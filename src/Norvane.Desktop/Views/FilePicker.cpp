#include "Norvane.Desktop/Views/FilePicker.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QPromise>
#include <QRegularExpression>

namespace Norvane {

namespace {

std::shared_ptr<IFilePicker>& Slot()
{
    static std::shared_ptr<IFilePicker> picker;
    return picker;
}

QFileDialog* MakeDialog(QWidget* owner, const FilePickerRequest& request)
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
    return dialog;
}

// Opens the dialog and answers with what `answer` makes of the accepted paths (an empty list
// when cancelled). The promise dies with the dialog's connection: a dialog destroyed unanswered
// leaves a cancelled future, which callers read as "nothing chosen".
template <typename T, typename Answer> QFuture<T> OpenAndAnswer(QFileDialog* dialog, Answer answer)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, promise, answer](int code) {
        promise->addResult(answer(code == QDialog::Accepted ? dialog->selectedFiles() : QStringList()));
        promise->finish();
    });
    dialog->open();
    return future;
}

} // namespace

QFuture<QStringList> IFilePicker::PickManyAsync(QWidget* owner, const FilePickerRequest& request)
{
    return PickAsync(owner, request).then(QtFuture::Launch::Sync, [](const std::optional<QString>& path) {
        return path ? QStringList { *path } : QStringList();
    });
}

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
    return OpenAndAnswer<std::optional<QString>>(MakeDialog(owner, request),
        [](const QStringList& chosen) { return chosen.isEmpty() ? std::nullopt : std::optional(chosen.first()); });
}

QFuture<QStringList> QtFilePicker::PickManyAsync(QWidget* owner, const FilePickerRequest& request)
{
    QFileDialog* dialog = MakeDialog(owner, request);
    if (request.Mode == FilePickerMode::OpenFile)
        dialog->setFileMode(QFileDialog::ExistingFiles);
    // The native and portal folder pickers answer one folder only; Qt's own dialog takes
    // several once its views allow a selection of more than one row.
    const bool folders = request.Mode == FilePickerMode::Folder;
    if (folders)
        dialog->setOption(QFileDialog::DontUseNativeDialog);
    QFuture<QStringList> future = OpenAndAnswer<QStringList>(dialog, [](const QStringList& chosen) { return chosen; });
    if (folders) {
        // Its views exist once it is open.
        for (auto* view :
            dialog->findChildren<QAbstractItemView*>(QRegularExpression(QStringLiteral("^(listView|treeView)$"))))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    return future;
}

} // namespace Norvane
