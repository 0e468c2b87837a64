#include "Norvane.Desktop/Views/FilePicker.h"

#include "Dialogs/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QTemporaryDir>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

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
    EXPECT_EQ(FilePicker::Current().PickAsync(nullptr, request).result(), QStringLiteral("/chosen"));
    EXPECT_EQ(scripted->Asked, request);
    FilePicker::Replace(previous);
    EXPECT_NE(dynamic_cast<QtFilePicker*>(&FilePicker::Current()), nullptr);
}

} // namespace
