/*
 * Turns edits of a rename rule into a previewed plan, and runs that plan, or its reversal, as a
 * batch on the provider's pool. A rule setter that changes a value calls Recompute, which rebuilds
 * m_plan, the preview rows, the conflict flag and the status. Applying sends the plan's renames
 * through BatchRenameAsync and stores what was done in m_undoLog; undoing sends that log through
 * the same method. While m_isBusy or m_applied is set, Recompute leaves the plan alone, so edits
 * made then take effect after a complete undo. The pool work touches shared lists and not the
 * model, whose state changes in calls posted to the dispatcher.
 */
#include "Norvane.App/ViewModels/MultiRenameViewModel.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Services/ImmediateUiDispatcher.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Rename/MultiRenameEngine.h"

#include <algorithm>

namespace Norvane {

namespace {

QList<RowRole<RenamePreviewRow>> PreviewRoles()
{
    // A new value for the preview needs an entry here as well as an accessor on RenamePreviewRow.
    return {
        { "NewName", [](const RenamePreviewRow& r) { return QVariant(r.NewName()); } },
        { "OldName", [](const RenamePreviewRow& r) { return QVariant(r.OldName()); } },
        { "IsRename", [](const RenamePreviewRow& r) { return QVariant(r.IsRename()); } },
        { "IsProblem", [](const RenamePreviewRow& r) { return QVariant(r.IsProblem()); } },
        { "StatusText", [](const RenamePreviewRow& r) { return QVariant(r.StatusText()); } },
        { "HasStatus", [](const RenamePreviewRow& r) { return QVariant(r.HasStatus()); } },
    };
}

} // namespace

MultiRenameViewModel::MultiRenameViewModel(std::shared_ptr<IFileSystemProvider> provider,
    QList<FileSystemEntry> entries, std::shared_ptr<IUiDispatcher> dispatcher,
    std::shared_ptr<ILocalizationService> localization, QObject* parent)
    : ViewModelBase(parent)
    , m_provider(std::move(provider))
    , m_entries(std::move(entries))
    , m_dispatcher(dispatcher ? std::move(dispatcher) : ImmediateUiDispatcher::Instance())
    , m_localization(std::move(localization))
    , m_preview(new PreviewList(PreviewRoles(), this))
{
    // Tests the member because the parameter has already been moved from.
    if (!m_provider)
        throw ArgumentError(QStringLiteral("provider"));
    // Search and Replace are optionals; both hold a value from here on, as their setters store one
    // too.
    m_rule.Search = QString();
    m_rule.Replace = QString();
    // Fills the plan, rows and status from the initial rule, so the preview is valid before the
    // first edit.
    Recompute();
}

MultiRenameViewModel::~MultiRenameViewModel() = default;

template <typename T, typename U>
void MultiRenameViewModel::SetRuleInput(
    T& field, const U& value, void (MultiRenameViewModel::*notify)(), const char* name)
{
    // The field and its signal change even while a batch runs or is applied; it is Recompute that
    // then declines to rebuild.
    if (SetField(field, value, notify, name))
        Recompute();
}

void MultiRenameViewModel::SetNameTemplate(const QString& value)
{
    SetRuleInput(m_rule.NameTemplate, value, &MultiRenameViewModel::NameTemplateChanged, "NameTemplate");
}
void MultiRenameViewModel::SetExtTemplate(const QString& value)
{
    SetRuleInput(m_rule.ExtTemplate, value, &MultiRenameViewModel::ExtTemplateChanged, "ExtTemplate");
}
void MultiRenameViewModel::SetSearch(const QString& value)
{
    // The value is wrapped so that it is compared and stored as the same type as the optional
    // field.
    SetRuleInput(m_rule.Search, std::optional(value), &MultiRenameViewModel::SearchChanged, "Search");
}
void MultiRenameViewModel::SetReplace(const QString& value)
{
    SetRuleInput(m_rule.Replace, std::optional(value), &MultiRenameViewModel::ReplaceChanged, "Replace");
}
void MultiRenameViewModel::SetSearchIsRegex(bool value)
{
    SetRuleInput(m_rule.SearchIsRegex, value, &MultiRenameViewModel::SearchIsRegexChanged, "SearchIsRegex");
}
void MultiRenameViewModel::SetCaseMode(NameCase value)
{
    SetRuleInput(m_rule.CaseMode, value, &MultiRenameViewModel::CaseModeChanged, "CaseMode");
}
void MultiRenameViewModel::SetCounterStart(int value)
{
    SetRuleInput(m_rule.CounterStart, value, &MultiRenameViewModel::CounterStartChanged, "CounterStart");
}
void MultiRenameViewModel::SetCounterStep(int value)
{
    SetRuleInput(m_rule.CounterStep, value, &MultiRenameViewModel::CounterStepChanged, "CounterStep");
}
void MultiRenameViewModel::SetCounterWidth(int value)
{
    SetRuleInput(m_rule.CounterWidth, value, &MultiRenameViewModel::CounterWidthChanged, "CounterWidth");
}

QList<NameCase> MultiRenameViewModel::CaseModes() const
{
    return { NameCase::Unchanged, NameCase::Lower, NameCase::Upper, NameCase::Title };
}

void MultiRenameViewModel::SetIsBusy(bool value)
{
    // Both command conditions read m_isBusy, so a change of it must be announced to them.
    if (SetField(m_isBusy, value, &MultiRenameViewModel::IsBusyChanged, "IsBusy"))
        RaiseCommands();
}

void MultiRenameViewModel::SetStatusText(const QString& value)
{
    SetField(m_statusText, value, &MultiRenameViewModel::StatusTextChanged, "StatusText");
}

void MultiRenameViewModel::SetHasConflicts(bool value)
{
    SetField(m_hasConflicts, value, &MultiRenameViewModel::HasConflictsChanged, "HasConflicts");
}

void MultiRenameViewModel::RaiseCommands()
{
    // Commands are created on first request, so either pointer may still be null.
    if (m_applyCommand)
        m_applyCommand->RaiseCanExecuteChanged();
    if (m_undoCommand)
        m_undoCommand->RaiseCanExecuteChanged();
}

AsyncCommand* MultiRenameViewModel::ApplyCommand()
{
    // Created once and owned by the model as its child. The condition needs at least one real
    // rename in the plan, so a rule that changes no name leaves the command disabled.
    if (!m_applyCommand) {
        m_applyCommand = new AsyncCommand([this] { return ApplyAsync(); },
            [this] {
                return !m_isBusy && !m_applied
                    && std::any_of(m_plan.begin(), m_plan.end(), [](const RenamePlanItem& i) { return i.IsRename(); });
            },
            this);
    }
    return m_applyCommand;
}

AsyncCommand* MultiRenameViewModel::UndoCommand()
{
    if (!m_undoCommand) {
        m_undoCommand = new AsyncCommand(
            [this] { return UndoAsync(); }, [this] { return !m_isBusy && m_applied && !m_undoLog.isEmpty(); }, this);
    }
    return m_undoCommand;
}

void MultiRenameViewModel::Recompute()
{
    // The plan is built from m_entries, fixed at construction. Once files carry new names those
    // entries no longer describe them, and during a run the plan must stay as it was started.
    if (m_applied || m_isBusy)
        return;
    // Corrections go into a copy, so the properties keep what was typed: with a step of 0,
    // CounterStep() still returns 0 while the plan is built with 1.
    RenameRule rule = m_rule;
    if (rule.CounterStep == 0)
        rule.CounterStep = 1;
    // Widths of 1, 0 and below all become 1; 2 and above pass unchanged.
    if (rule.CounterWidth < 2)
        rule.CounterWidth = 1;
    // Built in a local first: if BuildPlan throws, m_plan, the rows and the conflict flag stay
    // untouched and the status alone changes.
    QList<RenamePlanItem> plan;
    try {
        plan = MultiRenameEngine::BuildPlan(m_entries, rule);
    } catch (const ArgumentError& error) {
        // An unfinished pattern while typing: keep showing the last good plan.
        SetStatusText(error.Message());
        return;
    } catch (const TimeoutError& error) {
        // A pattern too costly for the match limit is as unusable as a broken one.
        SetStatusText(error.Message());
        return;
    }
    m_plan = std::move(plan);
    QList<RenamePreviewRow> rows;
    rows.reserve(m_plan.size());
    qsizetype renames = 0;
    bool problems = false;
    for (const RenamePlanItem& item : m_plan) {
        rows.append(RenamePreviewRow(item, m_localization.get()));
        renames += item.IsRename() ? 1 : 0;
        problems = problems || item.IsProblem();
    }
    m_preview->Reset(std::move(rows));
    SetHasConflicts(problems);
    SetStatusText(problems
            ? TrFormat(m_localization, QStringLiteral("mren.statusConflicts"),
                QStringLiteral("{0} to rename · conflicts must be resolved"), renames)
            : TrFormat(m_localization, QStringLiteral("mren.statusReady"), QStringLiteral("{0} to rename"), renames));
    // Undo is not told, as its condition depends on the busy flag, the applied flag and the log,
    // none of which change here.
    if (m_applyCommand)
        m_applyCommand->RaiseCanExecuteChanged();
}

QFuture<void> MultiRenameViewModel::BatchRenameAsync(QList<RenamePair> pairs, BatchFinish finish)
{
    // Shared between the pool work and the final update. Run fills `renamed` through a reference,
    // so what it recorded before throwing is still handed over; `stranded` is its return value and
    // stays empty in that case.
    auto renamed = std::make_shared<QList<RenamePair>>();
    auto stranded = std::make_shared<QList<VfsPath>>();
    QFuture<void> work
        = RunAsync(m_provider->Pool(), [provider = m_provider, pairs = std::move(pairs), renamed, stranded] {
              *stranded = BatchRenamer::Run(*provider, pairs, *renamed);
          });
    // Held until the final update has run, so the model is never destroyed under its run.
    std::shared_ptr<MultiRenameViewModel> keep = weak_from_this().lock();
    // A synchronous continuation may run on the pool thread that ended the work, which is why the
    // model's update goes through the dispatcher. Taking the future itself as argument makes it
    // run after a failure too.
    return work.then(QtFuture::Launch::Sync,
        [this, renamed, stranded, finish = std::move(finish), keep = std::move(keep)](QFuture<void> done) mutable {
            std::exception_ptr error;
            try {
                done.waitForFinished();
            } catch (...) {
                error = std::current_exception();
            }
            m_dispatcher->Post(this, [renamed, stranded, error, finish = std::move(finish), keep = std::move(keep)] {
                finish(*renamed, *stranded, error);
            });
            // Rethrown after the post so that the returned future carries the error as well. It
            // uses just the local `error`, because the reference that kept the model alive has
            // moved into the posted call.
            if (error)
                std::rethrow_exception(error);
        });
}

QString MultiRenameViewModel::StrandedText(const QList<VfsPath>& stranded) const
{
    // An empty result lets callers append this text without a test; otherwise it brings its own
    // leading separator.
    if (stranded.isEmpty())
        return {};
    QStringList names;
    for (const VfsPath& path : stranded)
        names.append(path.Name());
    return TrFormat(m_localization, QStringLiteral("mren.stranded"),
        QStringLiteral(" · {0} left at a temporary name: {1}"), stranded.size(), names.join(QStringLiteral(", ")));
}

QFuture<void> MultiRenameViewModel::ApplyAsync()
{
    // Set before the plan is read, so that edits cannot rebuild it and both commands are disabled
    // during the run.
    SetIsBusy(true);
    m_undoLog.clear();
    QList<RenamePair> pairs;
    for (const RenamePlanItem& item : m_plan) {
        if (item.IsRename())
            pairs.append(RenamePair { item.Source, item.NewName });
    }
    // Counted before the list is moved away.
    const qsizetype expected = pairs.size();
    const QString previousStatus = m_statusText;
    return BatchRenameAsync(std::move(pairs),
        [this, expected, previousStatus](
            const QList<RenamePair>& renamed, const QList<VfsPath>& stranded, std::exception_ptr error) {
            // Whatever ended the run, what was renamed is undoable; so is a file left at a
            // temporary name, which the log holds under that name.
            m_undoLog.append(renamed);
            // A failed run that renamed something still counts as applied and can be undone; one
            // that renamed nothing leaves the rule open to further edits.
            m_applied = !m_undoLog.isEmpty();
            // Stranded files are also in `renamed`. With 5 expected, 5 recorded and 1 stranded,
            // `done` is 4, so the status reports 4 files and that some were skipped.
            const qsizetype done = renamed.size() - stranded.size();
            QString status = previousStatus;
            if (!error) {
                status = done == expected ? TrFormat(m_localization, QStringLiteral("mren.renamed"),
                             QStringLiteral("Renamed {0} file(s)"), done)
                                          : TrFormat(m_localization, QStringLiteral("mren.renamedSkipped"),
                                              QStringLiteral("Renamed {0} file(s) · some were skipped"), done);
            }
            status += StrandedText(stranded);
            // Comes after the log and m_applied are set, because it makes the commands evaluate
            // their conditions.
            SetIsBusy(false);
            SetStatusText(status);
            RaiseCommands();
        });
}

QFuture<void> MultiRenameViewModel::UndoAsync()
{
    SetIsBusy(true);
    const QList<RenamePair> log = m_undoLog;
    // The error parameter is unnamed: the log shows what remains, and the returned future carries
    // the error.
    return BatchRenameAsync(
        log, [this, log](const QList<RenamePair>& reverted, const QList<VfsPath>& stranded, std::exception_ptr) {
            // Pairs that could not be reverted stay in the log, so undo can be tried again; a file
            // left at a temporary name is added under that name.
            QList<RenamePair> left;
            for (const RenamePair& pair : log) {
                // A reverted pair holds the restored path and the name the file had before. For
                // log pair (dir/b, "a") the match is (dir/a, "b"): "b" equals the logged path's
                // name and the parents agree. The parent test separates equal names in different
                // folders.
                const bool back = std::any_of(reverted.begin(), reverted.end(), [&](const RenamePair& r) {
                    return !stranded.contains(r.Path) && r.Name == pair.Path.Name()
                        && r.Path.Parent() == pair.Path.Parent();
                });
                if (!back)
                    left.append(pair);
            }
            for (const RenamePair& r : reverted) {
                if (stranded.contains(r.Path))
                    left.append(r);
            }
            m_undoLog = left;
            m_applied = !m_undoLog.isEmpty();
            SetIsBusy(false);
            const QString status = m_applied
                ? TrFormat(m_localization, QStringLiteral("mren.revertedPartly"),
                    QStringLiteral("Reverted {0} file(s) · {1} could not be put back"),
                    reverted.size() - stranded.size(), left.size())
                : Tr(m_localization, QStringLiteral("mren.reverted"), QStringLiteral("Reverted"));
            SetStatusText(status + StrandedText(stranded));
            // After a complete undo both flags are clear, so the plan is rebuilt with edits made
            // since the application. If pairs remain, m_applied is still set and this returns at
            // once.
            Recompute();
            RaiseCommands();
        });
}

} // namespace Norvane
