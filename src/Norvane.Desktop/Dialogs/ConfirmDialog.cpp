#include "Norvane.Desktop/Dialogs/ConfirmDialog.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace Norvane {

ConfirmDialog::ConfirmDialog(QWidget* owner)
    : ModalDialog(owner, 460, 14)
    , m_messageText(AddMessage("MessageText"))
{
    QHBoxLayout* row = AddButtonRow(8);
    m_yesButton = AddButton(row, "YesButton", "common.yes", 84);
    m_noButton = AddButton(row, "NoButton", "common.no", 84);
    SetDefaultButton(m_yesButton);
    SetCancelButton(m_noButton);
    // The question is answered by key: the window, not a button, holds the focus.
    setFocusPolicy(Qt::StrongFocus);
    connect(m_yesButton, &QPushButton::clicked, this, [this] {
        m_result = true;
        accept();
    });
    connect(m_noButton, &QPushButton::clicked, this, [this] {
        m_result = false;
        reject();
    });
}

ConfirmDialog* ConfirmDialog::CreateNotice(const QString& title, const QString& message, QWidget* owner)
{
    auto* notice = new ConfirmDialog(owner);
    notice->setWindowTitle(title);
    notice->m_messageText->setText(message);
    notice->m_noButton->hide();
    LocalizationProxy* proxy = LocalizationProxy::Instance();
    // A fixed text, not a binding: the notice keeps what it was made with.
    if (proxy)
        QObject::disconnect(proxy, nullptr, notice->m_yesButton, nullptr);
    const QString ok = Tr(LocalizationProxy::CurrentService(), QStringLiteral("common.ok"), QStringLiteral("OK"));
    notice->m_yesButton->setText(ok.isEmpty() ? QStringLiteral("OK") : ok);
    notice->SetCancelButton(notice->m_yesButton);
    return notice;
}

ConfirmDialog* ConfirmDialog::CreateRisky(const QString& title, const QString& message, QWidget* owner)
{
    auto* question = new ConfirmDialog(owner);
    question->setWindowTitle(title);
    question->m_messageText->setText(message);
    question->MakeNoTheDefault();
    return question;
}

void ConfirmDialog::MakeNoTheDefault()
{
    SetDefaultButton(m_noButton);
}

// A line that holds a long word (a fingerprint, a digest, a path) is read as one piece: the
// window widens, up to what the screen holds, until that line fits, instead of breaking the
// word at a "/" or "+" in its middle. Lines of plain prose wrap as before.
void ConfirmDialog::FitLongLines()
{
    const QFontMetrics metrics(m_messageText->font());
    const QMargins margins = layout()->contentsMargins();
    const int textWidth = width() - margins.left() - margins.right();
    int needed = 0;
    for (const QString& line : m_messageText->text().split(QLatin1Char('\n'))) {
        int widestWord = 0;
        for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
        if (widestWord > textWidth / 3)
            needed = std::max(needed, metrics.horizontalAdvance(line) + 2);
    }
    if (needed <= textWidth)
        return;
    int wanted = needed + margins.left() + margins.right();
    if (const QScreen* shown = screen())
        wanted = std::min(wanted, shown->availableGeometry().width() - 40);
    if (wanted > width()) {
        // Placed over its owner already: it stays centred where it was put.
        const int grown = wanted - width();
        setFixedWidth(wanted);
        move(x() - grown / 2, y());
    }
}

void ConfirmDialog::showEvent(QShowEvent* event)
{
    FitLongLines();
    // Now, before the window is on screen: when it becomes active, Qt focuses the window's
    // focus widget, or without one the first button, Yes, where an Enter typed ahead (after a
    // password, or a held key) would press it. A focus set on a later turn of the loop comes
    // after that activation.
    setFocus(Qt::OtherFocusReason);
    ModalDialog::showEvent(event);
}

} // namespace Norvane
