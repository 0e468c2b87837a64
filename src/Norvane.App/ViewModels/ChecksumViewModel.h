#pragma once

#include "Norvane.App/Mvvm/BulkObservableCollection.h"
#include "Norvane.App/Mvvm/ViewModelBase.h"
#include "Norvane.App/ViewModels/ChecksumRowViewModel.h"
#include "Norvane.Core/FileSystem/FileSystemEntry.h"
#include "Norvane.Core/Hashing/ChecksumAlgorithm.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QList>

#include <memory>
#include <optional>

namespace Norvane {

class AsyncCommand;
class Command;
class IChecksumService;
class IFileSystemProvider;
class ILocalizationService;
class IUiDispatcher;

// The model of the checksum window. Compute mode digests the selected files and saves the
// digests as a list; verify mode (the one selected file is a list) digests every file the
// list names and marks it OK, MISMATCH, MISSING or ERROR. Reading and digesting run on the
// provider's pool; rows reach the UI thread in batches through the dispatcher.
//
// Hold the model by std::shared_ptr: a run then keeps the model alive until it has ended,
// so closing the window never destroys the model under its own run.
class ChecksumViewModel : public ViewModelBase, public std::enable_shared_from_this<ChecksumViewModel>
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(bool IsVerifyMode READ IsVerifyMode CONSTANT)
    Q_PROPERTY(QString RunLabel READ RunLabel CONSTANT)
    Q_PROPERTY(Norvane::ChecksumAlgorithm Algorithm READ Algorithm WRITE SetAlgorithm NOTIFY AlgorithmChanged)
    Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY IsBusyChanged)
    Q_PROPERTY(QString StatusText READ StatusText NOTIFY StatusTextChanged)
    Q_PROPERTY(bool CanSave READ CanSave NOTIFY CanSaveChanged)

public:
    using RowList = BulkObservableCollection<ChecksumRowViewModel>;
    // A list larger than this is not read: no honest list of file digests comes near it.
    static constexpr qint64 MaxListBytes = qint64(64) << 20;

    ChecksumViewModel(std::shared_ptr<IChecksumService> service, std::shared_ptr<IFileSystemProvider> provider,
        VfsPath folder, QList<FileSystemEntry> targets, std::shared_ptr<IUiDispatcher> dispatcher = {},
        std::shared_ptr<ILocalizationService> localization = {}, QObject* parent = nullptr);
    ~ChecksumViewModel() override;

    const QString& Title() const { return m_title; }
    bool IsVerifyMode() const { return m_listPath.has_value(); }
    QList<ChecksumAlgorithm> Algorithms() const;
    ChecksumAlgorithm Algorithm() const { return m_algorithm; }
    void SetAlgorithm(ChecksumAlgorithm algorithm);
    QString RunLabel() const;
    bool IsBusy() const { return m_isBusy; }
    const QString& StatusText() const { return m_statusText; }
    bool CanSave() const { return m_canSave; }
    RowList* Rows() const { return m_rows; }

    AsyncCommand* RunCommand();
    Command* CancelCommand();
    AsyncCommand* SaveCommand();

    // What the commands execute. Run's future ends when the run's last update has been
    // posted; Save's when the list is stored (or the failure is shown).
    QFuture<void> Run();
    void Cancel();
    QFuture<void> Save();

    // The location of a name from a list, always inside the model's folder; none when a
    // piece of it could leave the folder ("..") or name nothing.
    std::optional<VfsPath> Resolve(const QString& name) const;

signals:
    void AlgorithmChanged();
    void IsBusyChanged();
    void StatusTextChanged();
    void CanSaveChanged();

private:
    struct RunContext;

    QFuture<void> ComputeAsync(std::shared_ptr<RunContext> run);
    QFuture<void> VerifyAsync(std::shared_ptr<RunContext> run);
    void EndRun(QFuture<void> finished, std::shared_ptr<RunContext> run);
    QString ReadAllText(const VfsPath& path, CancellationToken token) const;

    void SetIsBusy(bool value);
    void SetStatusText(const QString& value);
    void SetCanSave(bool value);

    const std::shared_ptr<IChecksumService> m_service;
    const std::shared_ptr<IFileSystemProvider> m_provider;
    const VfsPath m_folder;
    const QList<FileSystemEntry> m_targets;
    const std::shared_ptr<IUiDispatcher> m_dispatcher;
    const std::shared_ptr<ILocalizationService> m_localization;

    std::optional<VfsPath> m_listPath;
    QString m_title;
    ChecksumAlgorithm m_algorithm = ChecksumAlgorithm::Sha256;
    bool m_isBusy = false;
    QString m_statusText;
    bool m_canSave = false;
    RowList* m_rows;
    // Bumped by a change of algorithm: updates of a run started before it are dropped.
    quint64 m_generation = 0;
    std::shared_ptr<CancellationSource> m_source;

    AsyncCommand* m_runCommand = nullptr;
    Command* m_cancelCommand = nullptr;
    AsyncCommand* m_saveCommand = nullptr;
};

} // namespace Norvane

Q_DECLARE_METATYPE(Norvane::ChecksumAlgorithm)
