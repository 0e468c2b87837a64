#pragma once

#include <QObject>

namespace Norvane {

// Enter on a focused push button presses it, as Space does, in every window of the program.
// Qt gives Enter to a button only when it is auto-default, and ours never are (focus must
// never move a dialog's default button), so without this Enter went past the focused button
// to the window, which pressed its default button instead. Installed on the application, so
// it sees the key before the button and its window do; it ends with its parent.
class ButtonEnterKey : public QObject
{
    Q_OBJECT
public:
    explicit ButtonEnterKey(QObject* parent);
    ~ButtonEnterKey() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace Norvane
