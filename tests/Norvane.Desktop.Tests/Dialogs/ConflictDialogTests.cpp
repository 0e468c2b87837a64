/*
 * Tests the dialog that asks what to do when a copy meets an existing target, first alone and then
 * at the end of a real copy job. In the job tests a CopyOperation runs in an OperationQueue whose
 * resolver opens a ConflictDialog for each clash; the test finds the window, answers it as a user
 * would, and compares the files on disk afterwards. The dialogs delete themselves after closing,
 * so a QPointer turning null is the sign that one is gone. The last test compares pixels with the
 * theme's colours in both variants.
 */
#include "Norvane.App/Localization/JsonLocalizationService.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Norvane.Core/Operations/OperationQueue.h"
#include "Norvane.Desktop/Dialogs/ConflictDialog.h"
#include "Norvane.Desktop/Services/DialogConflictResolver.h"
#include "Norvane.Desktop/Services/DialogService.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"

#include "Dialogs/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>
#include <ostream>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Built in the machine's own time zone, so the local time the dialog prints has the same digits
// wherever the test runs.
DateTimeOffset LocalTime(int year, int month, int day, int hour, int minute)
{
    return DateTimeOffset::FromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime));
}

TEST(ConflictDialog, DescribesSizeRightAlignedThenTheLocalTime)
{
    const DateTimeOffset march5 = LocalTime(2024, 3, 5, 14, 7);
    // The size is padded on the left to twelve characters and followed by three blanks, so "1.5
    // KB" gets six blanks in front. A folder shows <DIR> in place of its 4096, and an unset time
    // leaves the three blanks at the end.
    const struct
    {
        FileSystemEntry Entry;
        QString Expected;
    } cases[] = {
        { TestEntry(QStringLiteral("a"), 1536, march5), QStringLiteral("      1.5 KB   2024-03-05 14:07") },
        { TestEntry(QStringLiteral("d"), 4096, march5, true), QStringLiteral("       <DIR>   2024-03-05 14:07") },
        { TestEntry(QStringLiteral("u"), 1536, DateTimeOffset()), QStringLiteral("      1.5 KB   ") },
        { TestEntry(QStringLiteral("z"), 0, march5), QStringLiteral("         0 B   2024-03-05 14:07") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConflictDialog::Describe(c.Entry), c.Expected) << c.Entry.Name.toStdString();
}

TEST(ConflictDialog, ShowsBothSidesAndStartsWithTheTargetName)
{
    ConflictDialog dialog(ConflictInfo { TestEntry(QStringLiteral("a.txt"), 10, LocalTime(2024, 1, 2, 3, 4)),
        TestEntry(QStringLiteral("a.txt"), 20, DateTimeOffset()) });
    EXPECT_EQ(dialog.DetailsText()->text().toStdString(),
        "a.txt\n\n"
        "Source:          10 B   2024-01-02 03:04\n"
        "Target:          20 B   ");
    EXPECT_EQ(dialog.RenameBox()->text(), QStringLiteral("a.txt"));
    EXPECT_FALSE(dialog.ApplyAll()->isChecked());
    // Enter pressed outside the name box therefore overwrites; the OverwriteByEnter answer below
    // depends on it.
    EXPECT_TRUE(dialog.OverwriteButton()->isDefault());
}

// Rename is taken only as one safe name; anything else leaves the window open.
TEST(ConflictDialog, RenameTakesOneTrimmedSafeNameAndIgnoresApplyToAll)
{
    // An empty Name means that the typed text is refused: the window stays and there is no result.
    const struct
    {
        QString Typed;
        std::optional<QString> Name;
    } cases[] = {
        { QStringLiteral("  new.txt  "), QStringLiteral("new.txt") },
        { QString(), std::nullopt },
        { QStringLiteral("   "), std::nullopt },
        { QStringLiteral("sub/new.txt"), std::nullopt },
        { QStringLiteral(".."), std::nullopt },
        { QStringLiteral("a\\b"), std::nullopt },
    };
    for (const auto& c : cases) {
        // Made with new and not deleted here, because the dialog is expected to delete itself once
        // closed.
        auto* dialog = new ConflictDialog(ConflictInfo { TestEntry(QStringLiteral("a.txt"), 1, DateTimeOffset()),
            TestEntry(QStringLiteral("a.txt"), 2, DateTimeOffset()) });
        QPointer<ConflictDialog> alive(dialog);
        dialog->open();
        // Ticked on purpose: the expected decision still says false, since one new name cannot
        // serve several files.
        dialog->ApplyAll()->setChecked(true);
        dialog->RenameBox()->setText(c.Typed);
        // Enter in the name box renames; it never reaches the default button, Overwrite.
        QTest::keyClick(dialog->RenameBox(), Qt::Key_Return);
        if (c.Name) {
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(dialog->Result(), (ConflictDecision { ConflictAction::Rename, false, c.Name }));
        } else {
            EXPECT_TRUE(dialog->isVisible()) << c.Typed.toStdString();
            EXPECT_EQ(dialog->Result(), std::nullopt) << c.Typed.toStdString();
            // A refused name leaves the window open, so it is closed by hand or the wait below
            // would time out.
            dialog->close();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, WaitMs));
    }
}

// A copy of three files into a folder that holds two of them, answered through the dialog.
class ConflictCopy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkdir(QStringLiteral("src"));
        QDir(m_dir.path()).mkdir(QStringLiteral("dst"));
        // Taken once, so the offsets compare exactly: a's source at -100 s is newer than its
        // target at -1000 s, b's is older than its target at +1000 s.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // a's target is older than its source, b's newer: "if newer" copies only a.
        Write(QStringLiteral("src/a.txt"), "new-a", now.addSecs(-100));
        Write(QStringLiteral("src/b.txt"), "new-b", now.addSecs(-100));
        Write(QStringLiteral("src/c.txt"), "new-c", now.addSecs(-100));
        Write(QStringLiteral("dst/a.txt"), "old-a", now.addSecs(-1000));
        Write(QStringLiteral("dst/b.txt"), "old-b", now.addSecs(1000));
        m_queue = std::make_shared<OperationQueue>(
            std::make_shared<DialogConflictResolver>(std::make_shared<DialogService>()));
    }

    // Stops the queue before the members go, while the folder that its jobs work in still exists.
    void TearDown() override { m_queue->Dispose(); }

    void Write(const QString& relative, const QByteArray& content, const QDateTime& modified)
    {
        QFile file(m_dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Written out first: the close would otherwise stamp the file again.
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    // A missing file gives nullopt, which differs from an existing but empty file.
    std::optional<QByteArray> Read(const QString& relative) const
    {
        QFile file(m_dir.filePath(relative));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    // c first, so that one file is copied before the first question.
    std::shared_ptr<CopyOperation> StartCopy()
    {
        QList<VfsPath> sources;
        for (const char* name : { "c.txt", "a.txt", "b.txt" })
            sources << VfsPath::FromLocal(m_dir.filePath(QStringLiteral("src/") + QLatin1String(name)));
        auto job = std::make_shared<CopyOperation>(
            m_local, m_local, sources, VfsPath::FromLocal(m_dir.filePath(QStringLiteral("dst"))), 0, false, true);
        m_queue->Enqueue(job);
        return job;
    }

    // Declared first and so destroyed last, after the queue and the provider that use the folder.
    QTemporaryDir m_dir;
    std::shared_ptr<LocalFileSystemProvider> m_local = std::make_shared<LocalFileSystemProvider>();
    std::shared_ptr<OperationQueue> m_queue;
};

// The ByEnter answers go through the keyboard, the others click their button, so both routes to a
// decision are covered.
enum class Answer { Overwrite, OverwriteByEnter, IfNewer, Skip, RenameByEnter, Cancel };

struct Step
{
    Answer How;
    bool ApplyAll = false;
    QString NewName = {};
};

// A, B and C are the contents expected in dst after the job. When Renamed is set, that file must
// exist too and hold a's source.
struct CopyCase
{
    const char* Name;
    QList<Step> Steps; // one per question, in order
    OperationState End;
    std::optional<QByteArray> A, B, C;
    QString Renamed = {};
};

// GoogleTest finds this by argument lookup and prints the case's name instead of a dump of its
// bytes.
void PrintTo(const CopyCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ConflictAnswers : public ConflictCopy, public ::testing::WithParamInterface<CopyCase>
{
};

// The check box is set first, because the click or key that follows closes the dialog.
void Apply(ConflictDialog* dialog, const Step& step)
{
    dialog->ApplyAll()->setChecked(step.ApplyAll);
    switch (step.How) {
    case Answer::Overwrite:
        QTest::mouseClick(dialog->OverwriteButton(), Qt::LeftButton);
        break;
    case Answer::OverwriteByEnter:
        // Sent to the dialog and not to the name box, where Enter would mean rename.
        QTest::keyClick(dialog, Qt::Key_Return);
        break;
    case Answer::IfNewer:
        QTest::mouseClick(dialog->IfNewerButton(), Qt::LeftButton);
        break;
    case Answer::Skip:
        QTest::mouseClick(dialog->SkipButton(), Qt::LeftButton);
        break;
    case Answer::RenameByEnter:
        // The box starts with the target's name, which would otherwise stay in front of the typed
        // one.
        dialog->RenameBox()->clear();
        QTest::keyClicks(dialog->RenameBox(), step.NewName);
        QTest::keyClick(dialog->RenameBox(), Qt::Key_Return);
        break;
    case Answer::Cancel:
        QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
        break;
    }
}

TEST_P(ConflictAnswers, TheJobDoesWhatTheDialogAnswered)
{
    ScopedMainWindow main;
    const CopyCase& c = GetParam();
    auto job = StartCopy();
    // Waiting until the answered dialog is destroyed keeps the next round from finding the same
    // window again. A missing question fails at WaitForDialog, an extra one at the count of
    // visible dialogs or by the job not finishing.
    for (const Step& step : c.Steps) {
        ConflictDialog* dialog = WaitForDialog<ConflictDialog>(main.Window());
        ASSERT_NE(dialog, nullptr);
        QPointer<ConflictDialog> alive(dialog);
        Apply(dialog, step);
        ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, WaitMs));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return IsFinished(job->State()); }, WaitMs));
    EXPECT_EQ(job->State(), c.End) << job->ErrorMessage().toStdString();
    // Every question was answered by one of the steps: none is left open.
    EXPECT_EQ(VisibleDialogs<ConflictDialog>(main.Window()), 0);
    EXPECT_EQ(Read(QStringLiteral("dst/a.txt")), c.A);
    EXPECT_EQ(Read(QStringLiteral("dst/b.txt")), c.B);
    EXPECT_EQ(Read(QStringLiteral("dst/c.txt")), c.C);
    if (!c.Renamed.isEmpty()) {
        EXPECT_EQ(Read(QStringLiteral("dst/") + c.Renamed), QByteArray("new-a"));
    }
}

// Questions come for a and then b, as c has no target. OverwriteOnceThenSkip thus replaces a and
// leaves b, while OverwriteForAll needs one step for both. The name of each case becomes part of
// the test's name, so it must be unique and hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(ConflictDialog, ConflictAnswers,
    ::testing::Values(CopyCase { "SkipEach", { { Answer::Skip }, { Answer::Skip } }, OperationState::Completed, "old-a",
                          "old-b", "new-c" },
        CopyCase { "OverwriteOnceThenSkip", { { Answer::OverwriteByEnter }, { Answer::Skip } },
            OperationState::Completed, "new-a", "old-b", "new-c" },
        CopyCase {
            "OverwriteForAll", { { Answer::Overwrite, true } }, OperationState::Completed, "new-a", "new-b", "new-c" },
        CopyCase {
            "IfNewerForAll", { { Answer::IfNewer, true } }, OperationState::Completed, "new-a", "old-b", "new-c" },
        // Apply-to-all is ignored for a rename: the second clash is asked again.
        CopyCase { "RenameByEnter", { { Answer::RenameByEnter, true, QStringLiteral("a2.txt") }, { Answer::Skip } },
            OperationState::Completed, "old-a", "old-b", "new-c", QStringLiteral("a2.txt") },
        // Declined: the job ends cancelled, what it copied stays, the targets are untouched.
        CopyCase {
            "CancelWithApplyAll", { { Answer::Cancel, true } }, OperationState::Canceled, "old-a", "old-b", "new-c" }),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ConflictCopy, CancellingTheJobClosesItsQuestion)
{
    ScopedMainWindow main;
    auto job = StartCopy();
    ConflictDialog* dialog = WaitForDialog<ConflictDialog>(main.Window());
    ASSERT_NE(dialog, nullptr);
    QPointer<ConflictDialog> alive(dialog);
    // The job is waiting for the answer at this point, so the cancellation has to reach the open
    // dialog and close it. The file c was copied before the question and stays.
    job->Cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, WaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return IsFinished(job->State()); }, WaitMs));
    EXPECT_EQ(job->State(), OperationState::Canceled);
    EXPECT_EQ(Read(QStringLiteral("dst/a.txt")), QByteArray("old-a"));
    EXPECT_EQ(Read(QStringLiteral("dst/c.txt")), QByteArray("new-c"));
}

// The process-wide localisation proxy belongs to its own test, so the picture shows the
// English texts by looking up every key the dialog shows.
void ShowEnglish(QWidget* dialog)
{
    // Reads the language files directly and leaves the shared localisation untouched for other
    // tests.
    const JsonLocalizationService english(
        QStringList { QStringLiteral(NORVANE_SOURCE_DIR "/lang") }, QStringLiteral("en"));
    const auto text = [&](const QString& key) { return english.Translate(key, key); };
    dialog->setWindowTitle(text(dialog->windowTitle()));
    for (QLabel* label : dialog->findChildren<QLabel*>())
        label->setText(text(label->text()));
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        button->setText(text(button->text()));
}

TEST(ConflictDialog, GrabsInDarkAndLightUseTheThemeTokens)
{
    ScopedMainWindow main;
    ThemeResources theme;
    for (const auto& [variant, fileName] : { std::pair { ThemeVariant::Dark, "conflict-dark.png" },
             std::pair { ThemeVariant::Light, "conflict-light.png" } }) {
        theme.SetVariant(variant);
        theme.ApplyToApplication();
        auto* dialog = new ConflictDialog(
            ConflictInfo { TestEntry(QStringLiteral("report-2024.pdf"), 1536, LocalTime(2024, 3, 5, 14, 7)),
                TestEntry(QStringLiteral("report-2024.pdf"), 1258291, LocalTime(2023, 11, 20, 9, 41)) },
            main.Window());
        QPointer<ConflictDialog> alive(dialog);
        ShowEnglish(dialog);
        dialog->open();
        // Lets pending layout and style work finish before the picture is taken.
        QApplication::processEvents();
        const QImage image = dialog->grab().toImage();
        // Kept beside the test program for looking at. The checks use the image in memory, so
        // whether the save succeeds does not matter to them.
        image.save(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(fileName));
        EXPECT_EQ(dialog->width(), 540);
        // A point in the window's margin, where no child widget covers the background.
        EXPECT_EQ(image.pixelColor(3, 3), theme.Color(QStringLiteral("Brush.Bg.Window"))) << fileName;
        // Inside the details box, left of its text: the panel background.
        const QPoint inBox = dialog->DetailsText()->parentWidget()->geometry().topLeft() + QPoint(4, 4);
        EXPECT_EQ(image.pixelColor(inBox), theme.Color(QStringLiteral("Brush.Bg.Panel"))) << fileName;
        dialog->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, WaitMs));
    }
    // Style sheet and palette belong to the whole application; left set, they would change the
    // look of widgets in later tests.
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
}

} // namespace
