#include "Norvane.Desktop/Shell/TaskbarMirror.h"

#include "Norvane.App/ViewModels/OperationItemViewModel.h"

namespace Norvane {

TaskbarFigure TaskbarFigure::Of(const QList<OperationItemViewModel*>& rows)
{
    // Every row counts, finished ones with their own fraction: a failed job stays visible
    // on the taskbar until its row is removed, also when nothing else runs.
    double sum = 0;
    int count = 0;
    bool faulted = false;
    for (const OperationItemViewModel* row : rows) {
        if (!row)
            continue;
        faulted = faulted || row->IsFaulted();
        sum += row->Fraction();
        ++count;
    }
    if (count == 0)
        return {};
    if (faulted)
        return { TaskbarProgressState::Error, 0 };
    return { TaskbarProgressState::Normal, sum / count };
}

} // namespace Norvane
