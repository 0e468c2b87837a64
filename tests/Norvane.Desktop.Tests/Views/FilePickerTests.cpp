/*
 * Drives the dialogs behind FilePicker::Current() as a user would and checks what their futures
 * answer. Each pass asks first, finds the dialog through WaitForDialog, finishes it, and only then
 * reads the future, because result() on an unfinished future would block the thread that has to
 * run the dialog. The current picker is state shared through static calls, so a test that swaps it
 * with Replace has to put the previous one back.
 */
#include "Norvane.Desktop/Views/FilePicker.h"

#include "Dialogs/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Answers at once with a fixed path and keeps the last request for comparison. It ignores the
// parent, which is why the test can pass null.
class ScriptedPicker final : public IFilePicker
{
public:
    QFuture<std::optional<QString>> PickAsync(QWidget*, const FilePickerRequest& request) override
    {
        Asked = request;
        return QtFuture::makeReadyFuture(std::optional(QStringLiteral("/chosen")));
    }
    FilePickerRequest Asked;
};

TEST(FilePicker, QtsDialogAnswersTheChosenPathOrNoneAndATestPickerCanStandIn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ScopedMainWindow main;
    const FilePickerRequest request { FilePickerMode::SaveFile, QStringLiteral("Export settings…"), dir.path(),
        QStringLiteral("norvane-settings.json"), QStringLiteral("json"), { QStringLiteral("JSON (*.json)") } };
    // One pass per way of closing: accept must give the folder joined with the suggested name,
    // reject an empty optional rather than an empty string.
    for (const bool accept : { true, false }) {
        QFuture<std::optional<QString>> picked = FilePicker::Current().PickAsync(main.Window(), request);
        QFileDialog* dialog = WaitForDialog<QFileDialog>(main.Window());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), request.Title);
        // The dialog's own OK and Cancel.
        QMetaObject::invokeMethod(dialog, accept ? "accept" : "reject");
        ASSERT_TRUE(WaitFinished(picked));
        EXPECT_EQ(picked.result(), accept ? std::optional(dir.filePath(request.SuggestedName)) : std::nullopt);
    }

    auto scripted = std::make_shared<ScriptedPicker>();
    const auto previous = FilePicker::Replace(scripted);
    // The future is already finished when it is returned, so result() needs no event loop here.
    EXPECT_EQ(FilePicker::Current().PickAsync(nullptr, request).result(), QStringLiteral("/chosen"));
    EXPECT_EQ(scripted->Asked, request);
    FilePicker::Replace(previous);
    // The pointer form of dynamic_cast gives null on another type, so this shows that the Qt
    // picker is current again.
    EXPECT_NE(dynamic_cast<QtFilePicker*>(&FilePicker::Current()), nullptr);
}

TEST(FilePicker, QtsFolderPickerTakesSeveralFoldersAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : { "alpha", "beta", "gamma" })
        ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromLatin1(name)));
    ScopedMainWindow main;
    FilePickerRequest request;
    request.Mode = FilePickerMode::Folder;
    request.Title = QStringLiteral("Browse…");
    request.Folder = dir.path();
    // The reject pass selects the same two folders first, so its empty list shows that Cancel
    // drops a selection that was really there.
    for (const bool accept : { true, false }) {
        QFuture<QStringList> picked = FilePicker::Current().PickManyAsync(main.Window(), request);
        QFileDialog* dialog = WaitForDialog<QFileDialog>(main.Window());
        ASSERT_NE(dialog, nullptr);
        // Qt's own dialog names its list this way; a native dialog has no such child widget to
        // find and click.
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(list, nullptr) << "a picker of our own, not the platform's";
        // The folder is read in the background.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 3; }, WaitMs));
        // The plain click selects alpha alone and the Ctrl click adds gamma. Leaving out beta,
        // which lies between them, tells this from a range selection, which would count three
        // rows.
        for (const auto& [name, modifiers] : { std::pair { "alpha", Qt::KeyboardModifiers() },
                 std::pair { "gamma", Qt::KeyboardModifiers(Qt::ControlModifier) } }) {
            // The row is looked up by its text, so the clicks don't depend on the order in which
            // the dialog sorts the folders.
            QModelIndex row;
            for (int i = 0; i < list->model()->rowCount(list->rootIndex()); ++i) {
                const QModelIndex index = list->model()->index(i, 0, list->rootIndex());
                if (index.data().toString() == QString::fromLatin1(name))
                    row = index;
            }
            ASSERT_TRUE(row.isValid()) << name;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(row).center());
        }
        EXPECT_EQ(list->selectionModel()->selectedRows().size(), 2);
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_NE(buttons, nullptr);
        QPushButton* button = buttons->button(accept ? QDialogButtonBox::Open : QDialogButtonBox::Cancel);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(WaitFinished(picked));
        // Sorted so that the comparison holds whatever order the dialog reports the selection in.
        QStringList chosen = picked.result();
        chosen.sort();
        EXPECT_EQ(chosen,
            accept ? QStringList({ dir.filePath(QStringLiteral("alpha")), dir.filePath(QStringLiteral("gamma")) })
                   : QStringList());
    }
}

} // namespace
