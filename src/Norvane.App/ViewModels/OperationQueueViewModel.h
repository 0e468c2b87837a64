#pragma once

#include "Norvane.App/Mvvm/BulkObservableCollection.h"
#include "Norvane.App/Mvvm/ViewModelBase.h"
#include "Norvane.Core/Event.h"

#include <atomic>
#include <memory>

namespace Norvane {

class ILocalizationService;
class IOperationQueue;
class IUiDispatcher;
class OperationItemViewModel;

// The job list: one row per job of the queue that is waiting, running, paused or faulted.
// Rows are owned by this model and changed only on the UI thread.
class OperationQueueViewModel : public ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(bool HasOperations READ HasOperations NOTIFY HasOperationsChanged)

public:
    OperationQueueViewModel(std::shared_ptr<IOperationQueue> queue, std::shared_ptr<IUiDispatcher> dispatcher,
        std::shared_ptr<ILocalizationService> localization = nullptr, QObject* parent = nullptr);
    ~OperationQueueViewModel() override;

    BulkObservableCollection<OperationItemViewModel*>* Operations() const { return m_operations; }
    bool HasOperations() const { return m_hasOperations; }

    void Sync();
    void Dispose();

signals:
    void HasOperationsChanged();

private:
    std::shared_ptr<IOperationQueue> m_queue;
    std::shared_ptr<IUiDispatcher> m_dispatcher;
    std::shared_ptr<ILocalizationService> m_localization;
    BulkObservableCollection<OperationItemViewModel*>* m_operations = nullptr;
    Subscription m_changed;
    std::shared_ptr<std::atomic<bool>> m_syncPending = std::make_shared<std::atomic<bool>>(false);
    bool m_hasOperations = false;
};

} // namespace Norvane
