#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/Platform/IElevationService.h"

#include <QFuture>
#include <QList>

#include <memory>

namespace Norvane {

class CopyOperation;
class FileCommandSteps;

// A copy of local files that ended in access denied, offered again with administrator
// rights: check which sources qualify, ask, copy elevated, report. Each step is a member of
// its own. Sources whose existing target the failed run kept (the user's Skip) are not
// copied again: the retry redoes only what the user let the copy do.
class ElevatedCopyRetry
{
public:
    explicit ElevatedCopyRetry(FileCommandSteps& steps);

    // Completes at once when the job did not fail for access, or the retry does not apply.
    QFuture<void> TryAsync(const std::shared_ptr<CopyOperation>& job, const QList<VfsPath>& sources,
        const VfsPath& targetFolder, bool move);

private:
    struct Plan;

    QFuture<bool> Check(const std::shared_ptr<Plan>& plan);
    QFuture<bool> Ask(const std::shared_ptr<Plan>& plan, bool eligible);
    QFuture<void> Elevate(const std::shared_ptr<Plan>& plan, bool yes);
    QFuture<void> Report(const std::shared_ptr<Plan>& plan, ElevationResult result);

    FileCommandSteps& m_steps;
};

} // namespace Norvane
