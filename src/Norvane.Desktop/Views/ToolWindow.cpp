/*
 * Provides the common behaviour of tool windows: placing them over their owner, announcing their
 * end, and building bars, buttons and texts in one style. A window is constructed hidden and
 * hidden it stays until it is shown centred, which places it first and then activates it. Closing
 * runs the base handling before the signal is raised, so listeners hear of accepted closes.
 */
#include "Norvane.Desktop/Views/ToolWindow.h"

#include "Norvane.Desktop/Localization/LocalizationProxy.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QScreen>

namespace Norvane {

ToolWindow::ToolWindow(QWidget* owner, int width, int height)
    : QWidget(owner, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(ProgramIcon());
    resize(width, height);
}

void ToolWindow::ShowCentred()
{
    if (QWidget* owner = parentWidget()) {
        const QRect frame = owner->frameGeometry();
        QPoint topLeft = frame.center() - QPoint(width() / 2, height() / 2);
        if (const QScreen* screen = owner->screen()) {
            const QRect available = screen->availableGeometry();
            // The inner max keeps the upper bound from falling below the lower one, which clamp
            // does not allow. On a screen spanning 0 to 1919 a 900 wide window may start at 0 to
            // 1019; one 2000 wide would give -81, so it starts at 0.
            topLeft.setX(
                std::clamp(topLeft.x(), available.left(), std::max(available.left(), available.right() - width())));
            topLeft.setY(
                std::clamp(topLeft.y(), available.top(), std::max(available.top(), available.bottom() - height())));
        }
        move(topLeft);
    }
    show();
    raise();
    activateWindow();
}

void ToolWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // The base class decides first whether the close is accepted. The flag is exchanged only then,
    // so a refused close leaves the signal for a later one.
    if (event->isAccepted() && !std::exchange(m_closedRaised, true))
        emit Closed();
}

QWidget* ToolWindow::CreateTopBar(QWidget* parent, QHBoxLayout** row)
{
    auto* bar = new QWidget(parent);
    // The style sheet below selects by this name, which keeps the border rule off the bar's
    // children.
    bar->setObjectName(QStringLiteral("TopBar"));
    bar->setProperty("themeRole", QStringLiteral("panel"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // The panel look, but only the line towards the body.
    bar->setStyleSheet(QStringLiteral("QWidget#TopBar { border-width: 0 0 1px 0; }"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(8);
    *row = layout;
    return bar;
}

QPushButton* ToolWindow::CreateButton(const QString& name, const QString& textKey, int minimumWidth, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::TabFocus);
    button->setMinimumWidth(minimumWidth);
    TrBinding::Bind(button, "text", textKey);
    return button;
}

QIcon ToolWindow::ProgramIcon()
{
    return QIcon(QStringLiteral(":/Assets/varnock.svg"));
}

QString ToolWindow::Text(const char* key)
{
    LocalizationProxy* proxy = LocalizationProxy::Instance();
    const QString name = QString::fromLatin1(key);
    return proxy ? proxy->Text(name) : name;
}

} // namespace Norvane
