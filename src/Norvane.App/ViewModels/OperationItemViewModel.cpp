/*
 * Turns a file operation's progress and state into the text, number and flags of one row, and
 * passes the row's pause and cancel requests back to the operation. An update from the operation
 * only posts a Refresh through the dispatcher; Refresh then reads the job afresh and stores the
 * shown values with SetField. Pause and cancel requests are decided by the job's state at that
 * moment, not by the stored flags. Dispose ends the subscription, and the destructor calls it too.
 */
#include "Norvane.App/ViewModels/OperationItemViewModel.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/Services/IUiDispatcher.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Operations/IFileOperation.h"
#include "Norvane.Core/Operations/IOperationQueue.h"

#include <QPointer>

namespace Norvane {

namespace {

struct TitleKey
{
    const char* Title;
    const char* Key;
};

// Titles are matched whole and case-sensitively, so each must be spelt here exactly as the
// operation reports it. "Delete" and "Delete to recycle bin" therefore never match each other's
// entry.
constexpr TitleKey TitleKeys[] = {
    { "Copy", "op.title.copy" },
    { "Move", "op.title.move" },
    { "Pack", "op.title.pack" },
    { "Split", "op.title.split" },
    { "Delete", "op.title.delete" },
    { "Combine", "op.title.combine" },
    { "Securely wipe", "op.title.wipe" },
    { "Delete to recycle bin", "op.title.deleteTrash" },
};

} // namespace

OperationItemViewModel::OperationItemViewModel(std::shared_ptr<IFileOperation> operation,
    std::shared_ptr<IUiDispatcher> dispatcher, std::shared_ptr<IOperationQueue> queue,
    std::shared_ptr<ILocalizationService> localization, QObject* parent)
    : ViewModelBase(parent)
    , m_operation(std::move(operation))
    , m_dispatcher(std::move(dispatcher))
    , m_queue(std::move(queue))
    , m_localization(std::move(localization))
{
    // Both checks come before the subscription, which dereferences the operation; a throw here
    // leaves nothing subscribed. The queue and the localization may be null.
    if (!m_operation)
        throw ArgumentError(QStringLiteral("operation"));
    if (!m_dispatcher)
        throw ArgumentError(QStringLiteral("dispatcher"));
    // A running job reports several times a second; a row that has a refresh waiting needs
    // no second one, since the refresh reads the job's latest state anyway.
    m_updated = m_operation->Updated().Subscribe([this, pending = m_refreshPending](IFileOperation&) {
        // exchange returns the earlier value: of three quick updates the first gets false and
        // posts, the other two get true and leave.
        if (pending->exchange(true))
            return;
        m_dispatcher->Post(this, [this, pending] {
            // Cleared before Refresh reads the job, so an update arriving during the read posts
            // another refresh. Cleared afterwards, that update could be swallowed and the row
            // would keep an old state.
            pending->store(false);
            Refresh();
        });
    });
    // Fills the row at once, without waiting for the job's first update. Subscribing comes first
    // so that an update raised during this read still leads to a refresh.
    Refresh();
}

OperationItemViewModel::~OperationItemViewModel()
{
    Dispose();
}

void OperationItemViewModel::Dispose()
{
    m_updated.Reset();
}

// Looks the title up on every call; one that is not in the table, such as a custom title, is
// returned unchanged.
QString OperationItemViewModel::Title() const
{
    const QString title = m_operation->Title();
    for (const TitleKey& entry : TitleKeys) {
        if (title == QLatin1String(entry.Title))
            return Tr(m_localization, QString::fromLatin1(entry.Key), title);
    }
    return title;
}

QString OperationItemViewModel::StateText(const ILocalizationService* localization, OperationState state)
{
    switch (state) {
    case OperationState::Queued:
        return Tr(localization, QStringLiteral("op.state.queued"), QStringLiteral("Queued"));
    case OperationState::Running:
        return Tr(localization, QStringLiteral("op.state.running"), QStringLiteral("Running"));
    case OperationState::Paused:
        return Tr(localization, QStringLiteral("op.state.paused"), QStringLiteral("Paused"));
    case OperationState::Completed:
        return Tr(localization, QStringLiteral("op.state.completed"), QStringLiteral("Completed"));
    case OperationState::Faulted:
        return Tr(localization, QStringLiteral("op.state.faulted"), QStringLiteral("Error"));
    case OperationState::Canceled:
        return Tr(localization, QStringLiteral("op.state.canceled"), QStringLiteral("Canceled"));
    }
    // Reached only for a value without a case above, which then shows as its number. Leaving out a
    // default label lets compilers warn when a new state has no case.
    return QString::number(static_cast<int>(state));
}

void OperationItemViewModel::Refresh()
{
    const OperationProgress progress = m_operation->Progress();
    const OperationState state = m_operation->State();
    SetField(m_fraction, progress.Fraction(), &OperationItemViewModel::FractionChanged, "Fraction");
    SetField(m_isPaused, state == OperationState::Paused, &OperationItemViewModel::IsPausedChanged, "IsPaused");
    SetField(m_isRunning, state == OperationState::Running, &OperationItemViewModel::IsRunningChanged, "IsRunning");
    SetField(m_isFaulted, state == OperationState::Faulted, &OperationItemViewModel::IsFaultedChanged, "IsFaulted");
    // Uses the same IsFinished test as Cancel. Change the two together, or the caption will name a
    // different action from the one the button performs.
    const QString caption = IsFinished(state)
        ? Tr(m_localization, QStringLiteral("common.close"), QStringLiteral("Close"))
        : Tr(m_localization, QStringLiteral("common.cancel"), QStringLiteral("Cancel"));
    SetField(m_cancelCaption, caption, &OperationItemViewModel::CancelCaptionChanged, "CancelCaption");

    // A total below 1 leaves the count out instead of showing "0/0".
    const QString counts = progress.ItemsTotal < 1
        ? QString()
        : QStringLiteral("%1/%2").arg(progress.ItemsDone).arg(progress.ItemsTotal);
    // A running job at 3 of 10 items whose current item is a.txt gives "Running 3/10 · a.txt".
    QString status = StateText(m_localization.get(), state) + QLatin1Char(' ') + counts;
    if (!progress.CurrentItem.isEmpty())
        status += QStringLiteral(" · ") + progress.CurrentItem;
    // Without a count or a current item the text is still "Queued " here; the trim cuts the
    // trailing blank.
    status = status.trimmed();
    if (state == OperationState::Faulted && m_operation->Error())
        status += QStringLiteral(" — ") + m_operation->ErrorMessage();
    SetField(m_status, status, &OperationItemViewModel::StatusChanged, "Status");
}

// Does nothing unless the job is running or paused, so a late click on a finished job has no
// effect.
void OperationItemViewModel::PauseResume()
{
    switch (m_operation->State()) {
    case OperationState::Running:
        m_operation->Pause();
        break;
    case OperationState::Paused:
        m_operation->Resume();
        break;
    default:
        break;
    }
}

// One button serves two purposes: a finished job is taken out of the queue, any other is asked to
// cancel. Without a queue, a finished job stays where it is.
void OperationItemViewModel::Cancel()
{
    if (IsFinished(m_operation->State())) {
        if (m_queue)
            m_queue->Remove(m_operation);
        return;
    }
    m_operation->Cancel();
}

// Created on the first call and kept, so later calls return the same object.
Command* OperationItemViewModel::PauseResumeCommand()
{
    if (!m_pauseResumeCommand)
        m_pauseResumeCommand = new Command([this] { PauseResume(); }, {}, this);
    return m_pauseResumeCommand;
}

Command* OperationItemViewModel::CancelCommand()
{
    if (!m_cancelCommand)
        m_cancelCommand = new Command([this] { Cancel(); }, {}, this);
    return m_cancelCommand;
}

} // namespace Norvane
