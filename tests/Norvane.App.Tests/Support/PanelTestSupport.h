#pragma once

#include "Norvane.App/Services/IElevatedBrowseGateway.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/IConfigStore.h"
#include "Norvane.Core/FileSystem/IVolumeService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>

#include <memory>

namespace Norvane::Testing {

// Runs the event loop until the condition holds; the long grace only guards against hangs.
template <typename Pred>
bool SpinUntil(Pred pred)
{
    QDeadlineTimer deadline(60000);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

template <typename T>
bool Await(const QFuture<T>& future)
{
    return SpinUntil([&] { return future.isFinished(); });
}

// Settings held in memory; saving only counts.
class MemoryConfigService : public IConfigService, public IConfigStore
{
public:
    NorvaneConfig& Current() override { return m_config; }
    IConfigStore& Store() override { return *this; }
    bool Export(const QString&) override { return false; }
    bool Import(const QString&) override { return false; }
    QString FilePath() const override { return {}; }
    std::unique_ptr<NorvaneConfig> Load() override { return std::make_unique<NorvaneConfig>(); }
    void Save(const NorvaneConfig&) override { ++Saves; }
    void SaveTo(const NorvaneConfig&, const QString&) override { }
    std::unique_ptr<NorvaneConfig> TryLoadFrom(const QString&) override { return nullptr; }

    int Saves = 0;

private:
    NorvaneConfig m_config;
};

class FixedVolumes : public IVolumeService
{
public:
    explicit FixedVolumes(QList<VolumeEntry> volumes = {}) : Volumes(std::move(volumes)) { }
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
    std::optional<VfsPath> Answer;
    QList<VfsPath> Offered;
};

} // namespace Norvane::Testing
