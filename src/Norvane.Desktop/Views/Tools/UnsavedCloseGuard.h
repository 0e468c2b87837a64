#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QCloseEvent;
class QWidget;

namespace Norvane {

// What a window asks before it drops unsaved work.
struct UnsavedQuestion
{
    // The question dialog's objectName, for tests to find it.
    QString DialogName;
    QString Title;
    QString Message;
};

// Asks before a tool window closes over unsaved work, however the close was asked for
// (Escape, a button, the frame): the close is refused, the question is asked once the refused
// close has ended (never inside it), and a "discard" closes the window for good. The window
// calls AllowClose first thing in its closeEvent.
class UnsavedCloseGuard : public QObject
{
    Q_OBJECT
public:
    UnsavedCloseGuard(QWidget* window, std::function<bool()> unsaved, std::function<UnsavedQuestion()> question);

    // True when the close may go on; otherwise the event is ignored and the question asked.
    bool AllowClose(QCloseEvent* event);
    bool IsAsking() const { return m_asking; }

signals:
    // The user chose to keep the unsaved work: the window stays.
    void Kept();

private:
    void Ask();

    QWidget* m_window;
    std::function<bool()> m_unsaved;
    std::function<UnsavedQuestion()> m_question;
    bool m_closeConfirmed = false;
    bool m_asking = false;
};

} // namespace Norvane
