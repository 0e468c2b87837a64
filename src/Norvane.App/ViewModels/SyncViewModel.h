#pragma once

#include "Norvane.App/Mvvm/BulkObservableCollection.h"
#include "Norvane.App/Mvvm/ViewModelBase.h"
#include "Norvane.App/ViewModels/SyncRowViewModel.h"
#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>

#include <memory>

namespace Norvane {

class AsyncCommand;
class Command;
class IDirectorySyncService;
class IFileSystemProvider;
class ILocalizationService;
class IUiDispatcher;

// The model of the synchronisation window: compares two folders, proposes a copy direction
// per difference, copies every row that has one (one copy job per direction, outside the
// queue, each row with its own outcome) and reports progress in a status line.
//
// Runs work on a pool thread and post their results through the dispatcher, in order. The
// model owns its run: the destructor cancels it and waits for it, and whatever the run
// posts after that is dropped, never delivered to a dead object.
class SyncViewModel : public ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString LeftLabel READ LeftLabel CONSTANT)
    Q_PROPERTY(QString RightLabel READ RightLabel CONSTANT)
    Q_PROPERTY(bool Recursive READ Recursive WRITE SetRecursive NOTIFY RecursiveChanged)
    Q_PROPERTY(bool ShowEqual READ ShowEqual WRITE SetShowEqual NOTIFY ShowEqualChanged)
    Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY IsBusyChanged)
    Q_PROPERTY(bool HasActions READ HasActions NOTIFY HasActionsChanged)
    Q_PROPERTY(QString StatusText READ StatusText NOTIFY StatusTextChanged)

public:
    SyncViewModel(std::shared_ptr<IDirectorySyncService> engine, std::shared_ptr<IFileSystemProvider> left,
        std::optional<VfsPath> leftRoot, std::shared_ptr<IFileSystemProvider> right, std::optional<VfsPath> rightRoot,
        std::shared_ptr<IUiDispatcher> dispatcher = nullptr,
        std::shared_ptr<ILocalizationService> localization = nullptr, QObject* parent = nullptr);
    ~SyncViewModel() override;

    QString LeftLabel() const { return m_leftRoot.Path(); }
    QString RightLabel() const { return m_rightRoot.Path(); }
    bool Recursive() const { return m_recursive; }
    void SetRecursive(bool value);
    bool ShowEqual() const { return m_showEqual; }
    void SetShowEqual(bool value);
    bool IsBusy() const { return m_isBusy; }
    bool HasActions() const { return m_hasActions; }
    bool CanSynchronize() const { return !m_isBusy && m_hasActions; }
    const QString& StatusText() const { return m_statusText; }
    BulkObservableCollection<SyncRowViewModel>* Rows() const { return m_rows; }
    // A locked row (in a folder that could not be read) keeps None.
    void SetDirection(int row, SyncDirection direction);

    AsyncCommand* CompareCommand();
    AsyncCommand* SynchronizeCommand();
    Command* CancelCommand();

    // The futures end when the run has ended and its results are posted.
    QFuture<void> Compare();
    QFuture<void> Synchronize();
    void Cancel();

    // Relative paths become paths only one checked name at a time; a name that could
    // address something outside the root is an ArgumentError.
    static VfsPath Combine(const VfsPath& root, const QString& relativePath);
    static VfsPath CombineParent(const VfsPath& root, const QString& relativePath);

signals:
    void RecursiveChanged();
    void ShowEqualChanged();
    void IsBusyChanged();
    void HasActionsChanged();
    void StatusTextChanged();

private:
    struct Shared;
    struct Built;

    QFuture<void> Start(std::function<void(const std::shared_ptr<Shared>&, CancellationToken)> work);
    Built RunCompare(const std::shared_ptr<Shared>& shared, bool recursive, bool showEqual, CancellationToken token);
    void Post(std::function<void(SyncViewModel&)> action);
    void ApplyRows(QList<SyncRowViewModel> rows, bool hasActions, QString status);
    void SetBusy(bool busy);
    void SetHasActions(bool value);
    void SetStatus(QString text);
    QString Failure(const std::exception_ptr& error) const;

    const std::shared_ptr<Shared> m_shared;
    const VfsPath m_leftRoot;
    const VfsPath m_rightRoot;
    bool m_recursive = true;
    bool m_showEqual = false;
    bool m_isBusy = false;
    bool m_hasActions = false;
    QString m_statusText;
    BulkObservableCollection<SyncRowViewModel>* m_rows = nullptr;
    AsyncCommand* m_compareCommand = nullptr;
    AsyncCommand* m_synchronizeCommand = nullptr;
    Command* m_cancelCommand = nullptr;
    std::unique_ptr<CancellationSource> m_current;
    QFuture<void> m_run;
};

} // namespace Norvane
