#pragma once

#include "Norvane.App/Services/PanelSelection.h"

#include <QFuture>

namespace Norvane {

class FileCommandSteps;

// Delete (to the recycle bin where it can take every item, else permanently) and the
// secure wipe: a confirmed job on the selection, then the panel refreshes.
class DeleteCommands
{
public:
    explicit DeleteCommands(FileCommandSteps& steps);

    QFuture<void> DeleteAsync(const PanelSelection& panel, bool permanent);
    QFuture<void> WipeAsync(const PanelSelection& panel);

private:
    FileCommandSteps& m_steps;
};

} // namespace Norvane
