#pragma once

#include "Norvane.Desktop/Services/TaskbarProgress.h"

#include <QList>

namespace Norvane {

class OperationItemViewModel;

// What the taskbar button shows for the job rows: nothing while no job is queued, running
// or paused (finished rows that wait to be removed show no progress); the error state while
// any row has failed; otherwise the mean progress of the active rows.
struct TaskbarFigure
{
    TaskbarProgressState State = TaskbarProgressState::NoProgress;
    double Fraction = 0;

    bool operator==(const TaskbarFigure&) const = default;

    static TaskbarFigure Of(const QList<OperationItemViewModel*>& rows);
};

} // namespace Norvane
