#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;
class QWidget;

namespace Norvane {

// Lets a window see its key presses before the focused control does (the control never
// gets a key the handler took). Keys of other windows, and every key while a popup (a
// menu, a combo box's list) is open, pass untouched. Installed on the application, since
// an event filter on the window alone sees only what the focused child lets through.
class KeyPreviewFilter : public QObject
{
    Q_OBJECT
public:
    // Returns true when it took the key.
    using Handler = std::function<bool(QKeyEvent*)>;

    // The filter is a child of the window and ends with it.
    static KeyPreviewFilter* Install(QWidget* window, Handler handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyPreviewFilter(QWidget* window, Handler handler);

    QWidget* m_window;
    Handler m_handler;
};

} // namespace Norvane
