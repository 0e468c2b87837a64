#include "Norvane.Desktop/Views/KeyPreviewFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace Norvane {

KeyPreviewFilter::KeyPreviewFilter(QWidget* window, Handler handler)
    : QObject(window)
    , m_window(window)
    , m_handler(std::move(handler))
{
    qApp->installEventFilter(this);
}

KeyPreviewFilter* KeyPreviewFilter::Install(QWidget* window, Handler handler)
{
    return new KeyPreviewFilter(window, std::move(handler));
}

bool KeyPreviewFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A key is delivered to the focus widget first and then to each parent that ignores it;
    // only that first delivery counts, so a handler never sees one key twice.
    if (!widget || widget != QApplication::focusWidget() || widget->window() != m_window)
        return false;
    if (QApplication::activePopupWidget())
        return false;
    try {
        return m_handler(static_cast<QKeyEvent*>(event));
    } catch (const std::exception& error) {
        qWarning("A key handler failed: %s", error.what());
        return true;
    }
}

} // namespace Norvane
