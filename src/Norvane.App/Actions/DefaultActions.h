#pragma once

#include "Norvane.App/Actions/ActionDefinition.h"

#include <QFuture>
#include <QList>

namespace Norvane {

class AsyncCommand;
class Command;

// The 64 actions the file manager registers at start-up.
class DefaultActions
{
public:
    // A new list in menu order: 13 file, 12 tool, 6 selection, 7 panel, 15 navigation,
    // 2 bookmark and 8 view actions, then help.about.
    static QList<ActionDefinition> CreateAll();

    // Runs the command when it can run now. The future completes when the run has ended
    // (at once when the command refused or is synchronous) and never fails: the command
    // reports its own failure. So a macro step waits for a copy before the next step, while
    // keys and menus, which only observe the future, report nothing twice.
    static QFuture<void> Run(Command* command);
    static QFuture<void> Run(AsyncCommand* command);
};

} // namespace Norvane
