#pragma once

#include "Norvane.App/Services/IElevatedBrowseGateway.h"
#include "Norvane.Core/FileSystem/IVolumeService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>

#include <memory>

namespace Norvane::Testing {

// Runs the event loop until the condition holds; the long grace only guards against hangs.
template <typename Pred> bool SpinUntil(Pred pred)
{
    QDeadlineTimer deadline(60000);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

template <typename T> bool Await(const QFuture<T>& future)
{
    return SpinUntil([&] { return future.isFinished(); });
}

class FixedVolumes : public IVolumeService
{
public:
    explicit FixedVolumes(QList<VolumeEntry> volumes = {})
        : Volumes(std::move(volumes))
    {
    }
    QList<VolumeEntry> GetVolumes() override { return Volumes; }
    QList<VolumeEntry> Volumes;
};

// Answers the administrator offer with a fixed path (or none) and counts the questions.
class FakeElevatedBrowseGateway : public IElevatedBrowseGateway
{
public:
    QFuture<std::optional<VfsPath>> OfferAsync(const VfsPath& deniedFolder) override
    {
        Offered.append(deniedFolder);
        return QtFuture::makeReadyFuture(Answer);
    }
    QFuture<bool> ConfirmForeignLinkAsync(const QString& name, const QString& owner, const QString& target) override
    {
        LinkQuestions.append(QStringList { name, owner, target });
        return QtFuture::makeReadyFuture(FollowLinks);
    }
    std::optional<VfsPath> Answer;
    QList<VfsPath> Offered;
    bool FollowLinks = false;
    QList<QStringList> LinkQuestions;
};

} // namespace Norvane::Testing
