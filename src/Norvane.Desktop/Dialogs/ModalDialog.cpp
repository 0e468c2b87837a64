/*
 * Gives dialogs a common frame of body, button rows, error line and Escape handling. Unless
 * SetSize has fixed a size, FitHeight recomputes the height when the window is shown, when
 * translated texts change and when a failure is shown. Derived classes fill the body, then choose
 * the default and cancel buttons. Work passed to Guarded has its exceptions turned into a message
 * that ShowFailure displays.
 */
#include "Norvane.Desktop/Dialogs/ModalDialog.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Norvane {

ModalDialog::ModalDialog(QWidget* owner, int width, int spacing)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_body(new QVBoxLayout(this))
{
    // A dialog must therefore be created with new, and its result read before the deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(false);
    m_body->setContentsMargins(18, 18, 18, 18);
    m_body->setSpacing(spacing);
    setFixedWidth(width);
    // A language change may lengthen texts: the height follows.
    if (LocalizationProxy* proxy = LocalizationProxy::Instance())
        connect(
            proxy, &LocalizationProxy::TextsChanged, this, [this] { FitHeight(); }, Qt::QueuedConnection);
}

QLabel* ModalDialog::AddMessage(const char* objectName)
{
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_body->addWidget(label);
    return label;
}

// NorvaneError is caught first so that its own Message() is used. Anything thrown that is neither
// of the two types passes on to the caller. The error line is hidden only once the work has
// finished, and it exists only after a first failure, hence the null test.
void ModalDialog::Guarded(const std::function<void()>& work)
{
    try {
        work();
        if (m_error)
            m_error->hide();
    } catch (const NorvaneError& e) {
        ShowFailure(e.Message());
    } catch (const std::exception& e) {
        ShowFailure(QString::fromUtf8(e.what()));
    }
}

void ModalDialog::ShowFailure(const QString& message)
{
    // The label is made at the first failure and reused later, so repeated failures replace the
    // text instead of adding lines. It goes below whatever the body holds at that moment.
    if (!m_error) {
        m_error = new QLabel(this);
        m_error->setObjectName(QStringLiteral("ErrorText"));
        m_error->setProperty("themeRole", QStringLiteral("accent"));
        m_error->setWordWrap(true);
        // The message comes from the system or a server: never markup.
        m_error->setTextFormat(Qt::PlainText);
        m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_body->addSpacing(8);
        m_body->addWidget(m_error);
    }
    m_error->setText(Tr(LocalizationProxy::CurrentService(), QStringLiteral("settings.saveFailed"),
                         QStringLiteral("Could not save the settings:"))
        + QLatin1Char(' ') + message);
    m_error->show();
    if (!m_sized)
        FitHeight();
}

QHBoxLayout* ModalDialog::AddButtonRow(int spacing)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(spacing);
    // The stretch comes first, so buttons added later are pushed to the right.
    row->addStretch(1);
    m_body->addLayout(row);
    return row;
}

QPushButton* ModalDialog::MakeButton(const char* objectName, const char* key, int minimumWidth)
{
    return KeyButton(this, objectName, key, minimumWidth);
}

QPushButton* ModalDialog::AddButton(QBoxLayout* row, const char* objectName, const char* key, int minimumWidth)
{
    QPushButton* button = MakeButton(objectName, key, minimumWidth);
    row->addWidget(button);
    return button;
}

// Reaches only the buttons that exist at the time of the call, so add them all first. Null matches
// none of them and leaves no default.
void ModalDialog::SetDefaultButton(QPushButton* button)
{
    for (QPushButton* other : findChildren<QPushButton*>())
        other->setDefault(other == button);
}

void ModalDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape is the cancel button's key, not a plain reject: the notice's cancel button
        // is its OK button.
        if (m_cancel && m_cancel->isVisible() && m_cancel->isEnabled())
            m_cancel->click();
        // Accepted even when there is no cancel button to click: Escape then does nothing, whereas
        // QDialog would reject the window.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ModalDialog::showEvent(QShowEvent* event)
{
    FitHeight();
    QDialog::showEvent(event);
}

void ModalDialog::SetSize(int width, int height, bool resizable)
{
    m_sized = true;
    if (resizable) {
        // The minimum is 320 by 240 unless the requested size is smaller: 480 by 420 gets 320 by
        // 240, while 300 by 200 keeps 300 by 200. The maximum has to be lifted too, or the
        // constructor's fixed width would still hold.
        setMinimumSize(qMin(width, 320), qMin(height, 240));
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setSizeGripEnabled(true);
        resize(width, height);
    } else {
        setFixedSize(width, height);
    }
}

void ModalDialog::FitHeight()
{
    if (m_sized)
        return;
    // Wrapped texts need the height for the fixed width, not the width-less size hint.
    const int height = hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height();
    // The minimum hint is the floor, so the content is not squeezed when the computed height is
    // lower.
    setFixedHeight(qMax(height, minimumSizeHint().height()));
}

} // namespace Norvane
