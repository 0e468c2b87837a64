#include "Norvane.Desktop/Shell/TaskbarMirror.h"

#include "Norvane.App/ViewModels/OperationItemViewModel.h"
#include "Norvane.Core/Operations/IFileOperation.h"

namespace Norvane {

namespace {

bool IsActive(const OperationItemViewModel& row)
{
    if (!row.Operation())
        return false;
    const OperationState state = row.Operation()->State();
    return state == OperationState::Queued || state == OperationState::Running || state == OperationState::Paused;
}

} // namespace

TaskbarFigure TaskbarFigure::Of(const QList<OperationItemViewModel*>& rows)
{
    double sum = 0;
    int active = 0;
    bool faulted = false;
    for (const OperationItemViewModel* row : rows) {
        if (!row)
            continue;
        faulted = faulted || row->IsFaulted();
        if (IsActive(*row)) {
            sum += row->Fraction();
            ++active;
        }
    }
    if (active == 0)
        return {};
    if (faulted)
        return { TaskbarProgressState::Error, 0 };
    return { TaskbarProgressState::Normal, sum / active };
}

} // namespace Norvane
