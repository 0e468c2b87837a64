// The default button of a question against the keyboard focus, in the real window: a person
// who moved the focus to another button sees which one has it and which one Enter presses.
#include "Shell/DialogShellFixture.h"
#include "Themes/LookTestSupport.h"

#include "Norvane.App/ViewModels/OperationQueueViewModel.h"
#include "Norvane.Desktop/Dialogs/ConflictDialog.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QPushButton>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// A button's look beside its text, half-way down: its outer edge, one pixel in (a two-pixel
// ring covers both), and its face.
struct ButtonLook
{
    QColor Edge;
    QColor Inner;
    QColor Face;
    bool operator==(const ButtonLook&) const = default;
};

void PrintTo(const ButtonLook& look, std::ostream* os)
{
    *os << look.Edge.name().toStdString() << '/' << look.Inner.name().toStdString() << '/'
        << look.Face.name().toStdString();
}

ButtonLook LookOf(QPushButton* button)
{
    const QImage image = button->grab().toImage();
    const int y = image.height() / 2;
    return { image.pixelColor(0, y), image.pixelColor(1, y), image.pixelColor(5, y) };
}

class DefaultButtonLook : public DialogShell
{
};

TEST_F(DefaultButtonLook, OnlyTheFocusedButtonWearsTheRingAndTheDefaultIsMarkedApartInBothThemes)
{
    Write(Left(QStringLiteral("report.txt")), "new");
    Write(Right(QStringLiteral("report.txt")), "old");
    Start();
    CursorTo(QStringLiteral("report.txt"));
    Press(Qt::Key_F5);
    ASSERT_NE(Shown<ConfirmDialog>(), nullptr);
    Press(Qt::Key_Return);
    ConflictDialog* conflict = Shown<ConflictDialog>();
    ASSERT_NE(conflict, nullptr);
    // The pointer rests outside the question: no button is lit by it.
    QCursor::setPos(window->mapToGlobal(QPoint(2, 2)));
    DeliverQueuedEvents();
    QPushButton* skip = conflict->SkipButton();
    for (int i = 0; i < 10 && QApplication::focusWidget() != skip; ++i)
        Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), skip);
    ASSERT_TRUE(conflict->OverwriteButton()->isDefault());
    ASSERT_FALSE(conflict->IfNewerButton()->isDefault());

    const auto theme = provider->GetRequiredService<IThemeService>();
    for (const AppTheme variant : { AppTheme::Dark, AppTheme::Light }) {
        SCOPED_TRACE(variant == AppTheme::Dark ? "dark" : "light");
        theme->Apply(variant);
        DeliverQueuedEvents();
        const ButtonLook focused = LookOf(skip);
        const ButtonLook byDefault = LookOf(conflict->OverwriteButton());
        const ButtonLook plain = LookOf(conflict->IfNewerButton());
        EXPECT_EQ(focused.Edge, Accent());
        EXPECT_EQ(focused.Inner, Accent());
        EXPECT_NE(byDefault.Edge, Accent()) << "the ring is the focus's alone";
        EXPECT_NE(byDefault.Inner, Accent()) << "the ring is the focus's alone";
        EXPECT_NE(byDefault, plain);
        EXPECT_NE(byDefault, focused);
    }
    Grab(conflict, QStringLiteral("conflict-default-and-focus"));

    // Space answers the focused button, Skip: the target stays as it was.
    Press(Qt::Key_Space);
    ASSERT_TRUE(WaitUntil([&] { return Gone<ConflictDialog>(); }));
    ASSERT_TRUE(WaitUntil([&] { return model->OperationQueue()->Operations()->Count() == 0; }));
    QFile target(Right(QStringLiteral("report.txt")));
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray("old"));
}

} // namespace
