#pragma once

#include "Norvane.App/Mvvm/BulkObservableCollection.h"
#include "Norvane.App/Mvvm/ViewModelBase.h"
#include "Norvane.App/ViewModels/RenamePreviewRow.h"
#include "Norvane.Core/FileSystem/FileSystemEntry.h"
#include "Norvane.Core/Rename/BatchRenamer.h"
#include "Norvane.Core/Rename/RenamePlanItem.h"
#include "Norvane.Core/Rename/RenameRule.h"

#include <QFuture>
#include <QList>

#include <memory>

namespace Norvane {

class AsyncCommand;
class IFileSystemProvider;
class ILocalizationService;
class IUiDispatcher;

// The model of the batch rename window: the rule as editable properties, a live preview of
// the plan (rebuilt with one model reset on every edit), a two-phase application through
// temporary names and an undo of the last application. Renames run on the provider's pool.
//
// Hold the model by std::shared_ptr: an application or undo then keeps the model alive
// until it has ended.
class MultiRenameViewModel : public ViewModelBase, public std::enable_shared_from_this<MultiRenameViewModel>
{
    Q_OBJECT
    Q_PROPERTY(QString NameTemplate READ NameTemplate WRITE SetNameTemplate NOTIFY NameTemplateChanged)
    Q_PROPERTY(QString ExtTemplate READ ExtTemplate WRITE SetExtTemplate NOTIFY ExtTemplateChanged)
    Q_PROPERTY(QString Search READ Search WRITE SetSearch NOTIFY SearchChanged)
    Q_PROPERTY(QString Replace READ Replace WRITE SetReplace NOTIFY ReplaceChanged)
    Q_PROPERTY(bool SearchIsRegex READ SearchIsRegex WRITE SetSearchIsRegex NOTIFY SearchIsRegexChanged)
    Q_PROPERTY(Norvane::NameCase CaseMode READ CaseMode WRITE SetCaseMode NOTIFY CaseModeChanged)
    Q_PROPERTY(int CounterStart READ CounterStart WRITE SetCounterStart NOTIFY CounterStartChanged)
    Q_PROPERTY(int CounterStep READ CounterStep WRITE SetCounterStep NOTIFY CounterStepChanged)
    Q_PROPERTY(int CounterWidth READ CounterWidth WRITE SetCounterWidth NOTIFY CounterWidthChanged)
    Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY IsBusyChanged)
    Q_PROPERTY(QString StatusText READ StatusText NOTIFY StatusTextChanged)
    Q_PROPERTY(bool HasConflicts READ HasConflicts NOTIFY HasConflictsChanged)

public:
    using PreviewList = BulkObservableCollection<RenamePreviewRow>;

    MultiRenameViewModel(std::shared_ptr<IFileSystemProvider> provider, QList<FileSystemEntry> entries,
        std::shared_ptr<IUiDispatcher> dispatcher = {}, std::shared_ptr<ILocalizationService> localization = {},
        QObject* parent = nullptr);
    ~MultiRenameViewModel() override;

    const QString& NameTemplate() const { return m_rule.NameTemplate; }
    void SetNameTemplate(const QString& value);
    const QString& ExtTemplate() const { return m_rule.ExtTemplate; }
    void SetExtTemplate(const QString& value);
    QString Search() const { return m_rule.Search.value_or(QString()); }
    void SetSearch(const QString& value);
    QString Replace() const { return m_rule.Replace.value_or(QString()); }
    void SetReplace(const QString& value);
    bool SearchIsRegex() const { return m_rule.SearchIsRegex; }
    void SetSearchIsRegex(bool value);
    NameCase CaseMode() const { return m_rule.CaseMode; }
    void SetCaseMode(NameCase value);
    int CounterStart() const { return m_rule.CounterStart; }
    void SetCounterStart(int value);
    int CounterStep() const { return m_rule.CounterStep; }
    void SetCounterStep(int value);
    int CounterWidth() const { return m_rule.CounterWidth; }
    void SetCounterWidth(int value);

    bool IsBusy() const { return m_isBusy; }
    const QString& StatusText() const { return m_statusText; }
    bool HasConflicts() const { return m_hasConflicts; }
    bool IsApplied() const { return m_applied; }
    QList<NameCase> CaseModes() const;
    PreviewList* Preview() const { return m_preview; }
    const QList<RenamePlanItem>& Plan() const { return m_plan; }
    const QList<RenamePair>& UndoLog() const { return m_undoLog; }

    AsyncCommand* ApplyCommand();
    AsyncCommand* UndoCommand();

    // What the commands run; each future ends after its final update has been posted and
    // carries an error that ended the run.
    QFuture<void> ApplyAsync();
    QFuture<void> UndoAsync();

signals:
    void NameTemplateChanged();
    void ExtTemplateChanged();
    void SearchChanged();
    void ReplaceChanged();
    void SearchIsRegexChanged();
    void CaseModeChanged();
    void CounterStartChanged();
    void CounterStepChanged();
    void CounterWidthChanged();
    void IsBusyChanged();
    void StatusTextChanged();
    void HasConflictsChanged();

private:
    template <typename T, typename U>
    void SetRuleInput(T& field, const U& value, void (MultiRenameViewModel::*notify)(), const char* name);
    void Recompute();
    // Runs the batch on the pool; `finish` gets what was renamed, the files left at a temporary
    // name and the error that ended the run (none when it ran to its end), on the UI thread.
    using BatchFinish = std::function<void(
        const QList<RenamePair>& renamed, const QList<VfsPath>& stranded, std::exception_ptr error)>;
    QFuture<void> BatchRenameAsync(QList<RenamePair> pairs, BatchFinish finish);
    // " · N left at a temporary name: a, b" when a put-back failed, else empty.
    QString StrandedText(const QList<VfsPath>& stranded) const;
    void SetIsBusy(bool value);
    void SetStatusText(const QString& value);
    void SetHasConflicts(bool value);
    void RaiseCommands();

    const std::shared_ptr<IFileSystemProvider> m_provider;
    const QList<FileSystemEntry> m_entries;
    const std::shared_ptr<IUiDispatcher> m_dispatcher;
    const std::shared_ptr<ILocalizationService> m_localization;

    RenameRule m_rule;
    bool m_isBusy = false;
    QString m_statusText;
    bool m_hasConflicts = false;
    PreviewList* m_preview;
    QList<RenamePlanItem> m_plan;
    QList<RenamePair> m_undoLog;
    bool m_applied = false;
    AsyncCommand* m_applyCommand = nullptr;
    AsyncCommand* m_undoCommand = nullptr;
};

} // namespace Norvane

Q_DECLARE_METATYPE(Norvane::NameCase)
