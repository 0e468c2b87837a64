#include "Norvane.Desktop/Views/ButtonEnterKey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace Norvane {

ButtonEnterKey::ButtonEnterKey(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

ButtonEnterKey::~ButtonEnterKey()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool ButtonEnterKey::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    // Only the key's first delivery, to the focused button itself; an open popup has the keys.
    if (!button || button != QApplication::focusWidget() || QApplication::activePopupWidget())
        return false;
    if (!button->isEnabled() || !button->isVisible())
        return false;
    // A held Enter presses once, as a held Space does.
    if (!key->isAutoRepeat())
        button->click();
    return true;
}

} // namespace Norvane
