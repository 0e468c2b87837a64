/*
 * Presents one file operation as properties that a view can bind to. Most getters return what the
 * last Refresh stored, so reading them does not touch the job; Title is the exception and asks the
 * operation each time. The constructor subscribes and fills the values, and Dispose stops further
 * updates from being heard.
 */
#pragma once

#include "Norvane.App/Mvvm/ViewModelBase.h"
#include "Norvane.Core/Event.h"
#include "Norvane.Core/Operations/OperationState.h"

#include <QString>

#include <atomic>
#include <memory>

namespace Norvane {

class Command;
class IFileOperation;
class ILocalizationService;
class IOperationQueue;
class IUiDispatcher;

// One row of the job list. The job raises Updated on the queue's worker; the row touches its
// state only in work posted to the UI thread, at most one such post pending at a time.
class OperationItemViewModel : public ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(double Fraction READ Fraction NOTIFY FractionChanged)
    Q_PROPERTY(QString Status READ Status NOTIFY StatusChanged)
    Q_PROPERTY(bool IsPaused READ IsPaused NOTIFY IsPausedChanged)
    Q_PROPERTY(bool IsRunning READ IsRunning NOTIFY IsRunningChanged)
    Q_PROPERTY(bool IsFaulted READ IsFaulted NOTIFY IsFaultedChanged)
    Q_PROPERTY(QString CancelCaption READ CancelCaption NOTIFY CancelCaptionChanged)

public:
    // The operation and the dispatcher are required, and a null one throws ArgumentError. Without
    // a queue, Cancel cannot remove a finished job.
    OperationItemViewModel(std::shared_ptr<IFileOperation> operation, std::shared_ptr<IUiDispatcher> dispatcher,
        std::shared_ptr<IOperationQueue> queue = nullptr, std::shared_ptr<ILocalizationService> localization = nullptr,
        QObject* parent = nullptr);
    ~OperationItemViewModel() override;

    const std::shared_ptr<IFileOperation>& Operation() const { return m_operation; }
    QString Title() const;
    double Fraction() const { return m_fraction; }
    const QString& Status() const { return m_status; }
    bool IsPaused() const { return m_isPaused; }
    bool IsRunning() const { return m_isRunning; }
    bool IsFaulted() const { return m_isFaulted; }
    const QString& CancelCaption() const { return m_cancelCaption; }
    Command* PauseResumeCommand();
    Command* CancelCommand();

    void PauseResume();
    void Cancel();
    // Stops following the job; later updates change nothing.
    void Dispose();
    void Refresh();

    // Static, so a state can be put into words without a row.
    static QString StateText(const ILocalizationService* localization, OperationState state);

signals:
    void FractionChanged();
    void StatusChanged();
    void IsPausedChanged();
    void IsRunningChanged();
    void IsFaultedChanged();
    void CancelCaptionChanged();

private:
    std::shared_ptr<IFileOperation> m_operation;
    std::shared_ptr<IUiDispatcher> m_dispatcher;
    std::shared_ptr<IOperationQueue> m_queue;
    std::shared_ptr<ILocalizationService> m_localization;
    // Holds the link to the job's Updated event; resetting it is all that Dispose does.
    Subscription m_updated;
    // Set where the job raises Updated and cleared on the UI thread, hence atomic. It is shared
    // because the handler and the posted work each hold their own reference to it.
    std::shared_ptr<std::atomic<bool>> m_refreshPending = std::make_shared<std::atomic<bool>>(false);
    double m_fraction = 0.0;
    QString m_status;
    bool m_isPaused = false;
    bool m_isRunning = false;
    bool m_isFaulted = false;
    // Stands only until the constructor's Refresh stores the translated caption.
    QString m_cancelCaption = QStringLiteral("Cancel");
    Command* m_pauseResumeCommand = nullptr;
    Command* m_cancelCommand = nullptr;
};

} // namespace Norvane
