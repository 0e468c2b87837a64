#include "Norvane.App/Services/ProcessCommandRunner.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/DetachedProcess.h"

namespace Norvane {

void ProcessCommandRunner::Run(const QString& command, const QString& workingFolder)
{
    if (command.trimmed().isEmpty())
        return;
    try {
        Platform::StartDetached(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command }, workingFolder);
    } catch (const ItemError&) {
        // The command box has nowhere to show a start failure; the command's own outcome is
        // not observed either.
    }
}

} // namespace Norvane
