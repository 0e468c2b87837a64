/*
 * Runs a file search with the settings of the find-files window and gathers its hits as rows. Run
 * copies the settings into a RunContext, clears the last results and starts a worker, which opens
 * each root through the resolver, searches it and posts batches of rows through the dispatcher.
 * Append adds those rows to the model, and EndRun, posted last, writes the final status and clears
 * the searching flag. Model and worker share the cancellation source, so Cancel and the destructor
 * can stop a run without waiting for it.
 */
#include "Norvane.App/ViewModels/SearchViewModel.h"
#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/Services/ImmediateUiDispatcher.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Search/ISearchService.h"
#include "Norvane.Core/Search/SearchHit.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace Norvane {

// What a run carries to its worker: never the model's members, which belong to the UI thread.
struct SearchViewModel::RunContext
{
    // Also identifies the run: EndRun releases the model's source only if it is still this one.
    std::shared_ptr<CancellationSource> Source;
    CancellationToken Token;
    QList<VfsPath> Roots;
    SearchCriteria Criteria;
    std::shared_ptr<ISearchService> Service;
    ProviderResolver Resolver;
};

// The outcome of one run as the worker saw it; the texts are made on the UI thread.
struct SearchViewModel::RunOutcome
{
    qint64 Count = 0;
    // Counts roots that gave no provider as well as roots whose search returned false.
    int UnreadableRoots = 0;
    bool Stopped = false;
    // Set when the hit limit ended the run; the roots after that point are not searched.
    bool Truncated = false;
    std::optional<QString> Error;
};

namespace {

QList<RowRole<SearchHitViewModel>> HitRoles()
{
    return {
        { "Name", [](const SearchHitViewModel& r) { return QVariant(r.Name()); } },
        { "Location", [](const SearchHitViewModel& r) { return QVariant(r.Location()); } },
        { "SizeText", [](const SearchHitViewModel& r) { return QVariant(r.SizeText()); } },
        { "ModifiedText", [](const SearchHitViewModel& r) { return QVariant(r.ModifiedText()); } },
        { "Preview", [](const SearchHitViewModel& r) { return QVariant(r.Preview()); } },
        { "HasPreview", [](const SearchHitViewModel& r) { return QVariant(r.HasPreview()); } },
    };
}

} // namespace

SearchViewModel::SearchViewModel(std::shared_ptr<ISearchService> service, ProviderResolver providerResolver,
    std::optional<VfsPath> currentFolder, QString initialSearchPath, QList<SearchDriveOption> drives,
    std::shared_ptr<IUiDispatcher> dispatcher, std::shared_ptr<ILocalizationService> localization, QObject* parent)
    : ViewModelBase(parent)
    , m_service(std::move(service))
    , m_providerResolver(std::move(providerResolver))
    , m_currentFolder(std::move(currentFolder))
    , m_initialSearchPath(std::move(initialSearchPath))
    , m_drives(std::move(drives))
    , m_dispatcher(dispatcher ? std::move(dispatcher) : ImmediateUiDispatcher::Instance())
    , m_localization(std::move(localization))
    , m_searchPath(m_initialSearchPath)
    , m_results(new HitList(HitRoles(), this))
{
    // The members are checked, not the parameters, which the initializer list has already moved
    // from.
    if (!m_service)
        throw ArgumentError(QStringLiteral("service"));
    if (!m_providerResolver)
        throw ArgumentError(QStringLiteral("providerResolver"));
}

SearchViewModel::~SearchViewModel()
{
    // The worker owns what it uses; it only needs telling that nobody listens any more.
    if (m_source)
        m_source->request_stop();
}

void SearchViewModel::SetSearchPath(const QString& value)
{
    SetField(m_searchPath, value, &SearchViewModel::SearchPathChanged, "SearchPath");
}

void SearchViewModel::SetNamePattern(const QString& value)
{
    SetField(m_namePattern, value, &SearchViewModel::NamePatternChanged, "NamePattern");
}

void SearchViewModel::SetContentQuery(const QString& value)
{
    SetField(m_contentQuery, value, &SearchViewModel::ContentQueryChanged, "ContentQuery");
}

void SearchViewModel::SetContentIsRegex(bool value)
{
    SetField(m_contentIsRegex, value, &SearchViewModel::ContentIsRegexChanged, "ContentIsRegex");
}

void SearchViewModel::SetMatchCase(bool value)
{
    SetField(m_matchCase, value, &SearchViewModel::MatchCaseChanged, "MatchCase");
}

void SearchViewModel::SetRecursive(bool value)
{
    SetField(m_recursive, value, &SearchViewModel::RecursiveChanged, "Recursive");
}

void SearchViewModel::SetIsSearching(bool value)
{
    SetField(m_isSearching, value, &SearchViewModel::IsSearchingChanged, "IsSearching");
}

void SearchViewModel::SetStatusText(const QString& value)
{
    SetField(m_statusText, value, &SearchViewModel::StatusTextChanged, "StatusText");
}

std::optional<SearchHitViewModel> SearchViewModel::SelectedHit() const
{
    // Run empties the rows before it resets the index, so for a moment the index can point past
    // the end.
    if (m_selectedIndex < 0 || m_selectedIndex >= m_results->Count())
        return std::nullopt;
    return m_results->At(m_selectedIndex);
}

void SearchViewModel::SetSelectedIndex(int index)
{
    // Every negative index is stored as -1, the one value for no selection.
    SetField(m_selectedIndex, index < 0 ? -1 : index, &SearchViewModel::SelectedHitChanged, "SelectedHit");
}

Command* SearchViewModel::AllDrivesCommand()
{
    // Made on the first request and kept, so callers get the same command each time; the other
    // command getters work alike.
    if (!m_allDrivesCommand)
        m_allDrivesCommand = new Command([this] { AllDrives(); }, {}, this);
    return m_allDrivesCommand;
}

Command* SearchViewModel::UseCurrentFolderCommand()
{
    if (!m_useCurrentFolderCommand)
        m_useCurrentFolderCommand = new Command([this] { UseCurrentFolder(); }, {}, this);
    return m_useCurrentFolderCommand;
}

Command* SearchViewModel::AddDriveCommand(int driveIndex)
{
    if (driveIndex < 0 || driveIndex >= m_drives.size())
        throw ArgumentOutOfRangeError(QStringLiteral("driveIndex"));
    // Sized once, with an empty slot for each drive. The drive list is const, so the slots never
    // have to grow.
    if (m_addDriveCommands.isEmpty())
        m_addDriveCommands.resize(m_drives.size(), nullptr);
    // A reference to the slot, so the assignment below also stores the new command in the list.
    Command*& command = m_addDriveCommands[driveIndex];
    if (!command)
        command = new Command([this, driveIndex] { AddDrive(m_drives.at(driveIndex)); }, {}, this);
    return command;
}

AsyncCommand* SearchViewModel::RunCommand()
{
    if (!m_runCommand)
        m_runCommand = new AsyncCommand([this] { return Run(); }, {}, this);
    return m_runCommand;
}

Command* SearchViewModel::CancelCommand()
{
    if (!m_cancelCommand)
        m_cancelCommand = new Command([this] { Cancel(); }, {}, this);
    return m_cancelCommand;
}

// Semicolons and line breaks separate the entries, blanks around them are trimmed and empty parts
// dropped: " /a ;; /b" gives "/a" and "/b".
QStringList SearchViewModel::SplitPaths(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[;\\r\\n]"));
    QStringList parts;
    for (const QString& part : text.split(separators)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts;
}

QString SearchViewModel::LocalDisplay(const VfsPath& path)
{
    // On this system the operating-system path is the path itself.
    return path.Scheme() == QLatin1String("file") && !path.HasContainer() ? path.ToLocalPath() : QString();
}

void SearchViewModel::AddSearchFolder(const QString& folder)
{
    // AddDrive passes an empty text for a drive that is not local, which ends here without a
    // change.
    if (folder.trimmed().isEmpty())
        return;
    const QString trimmed = folder.trimmed();
    // The whole text is rebuilt from its parts: adding "/b" to "/a;" gives "/a; /b", and adding a
    // folder that is already listed only tidies the separators.
    QStringList entries = SplitPaths(m_searchPath);
    // Local paths are case-sensitive here: "/data/Logs" and "/data/logs" are two folders.
    if (!entries.contains(trimmed))
        entries.append(trimmed);
    SetSearchPath(entries.join(QStringLiteral("; ")));
}

void SearchViewModel::AddDrive(const std::optional<SearchDriveOption>& option)
{
    if (option)
        AddSearchFolder(LocalDisplay(option->Root()));
}

// Replaces the search path instead of adding to it. Drives that are not local are left out, so the
// field becomes empty when none is local.
void SearchViewModel::AllDrives()
{
    QStringList roots;
    for (const SearchDriveOption& drive : m_drives) {
        const QString display = LocalDisplay(drive.Root());
        if (!display.isEmpty())
            roots.append(display);
    }
    SetSearchPath(roots.join(QStringLiteral("; ")));
}

void SearchViewModel::UseCurrentFolder()
{
    // Restores the text given at construction, whatever was typed or added since.
    SetSearchPath(m_initialSearchPath);
}

// Reads the search text into distinct roots, then drops those lying below another one; the rest
// keep the order in which they were typed.
QList<VfsPath> SearchViewModel::ResolveRoots() const
{
    QList<VfsPath> roots;
    for (const QString& entry : SplitPaths(m_searchPath)) {
        const VfsPath root = VfsPath::FromLocal(entry);
        if (!roots.contains(root))
            roots.append(root);
    }
    // Mount points nest: a root inside another root of the list would be searched twice.
    auto inside = [](const VfsPath& inner, const VfsPath& outer) {
        // The closing slash keeps "/data2" from counting as inside "/data"; the root "/" already
        // ends in one and must not get a second.
        const QString prefix = outer.Path().endsWith(QLatin1Char('/')) ? outer.Path() : outer.Path() + QLatin1Char('/');
        return inner != outer && inner.Path().startsWith(prefix);
    };
    QList<VfsPath> kept;
    for (const VfsPath& root : roots) {
        // Compared with the full list, not with the roots kept so far, so order does not matter:
        // "/data/logs" is dropped whether "/data" comes before or after it.
        if (std::none_of(roots.cbegin(), roots.cend(), [&](const VfsPath& other) { return inside(root, other); }))
            kept.append(root);
    }
    // The list is empty here only when the text held no entry, since the outermost of the distinct
    // roots is always kept.
    if (kept.isEmpty() && m_currentFolder)
        kept.append(*m_currentFolder);
    return kept;
}

QString SearchViewModel::Found(qint64 count, bool stopped, bool truncated) const
{
    const QString number = QLocale().toString(count);
    const QString word = count == 1
        ? Norvane::Tr(m_localization, QStringLiteral("search.match1"), QStringLiteral("match"))
        : Norvane::Tr(m_localization, QStringLiteral("search.matchN"), QStringLiteral("matches"));
    // Both flags can be set when a stop is requested just as the limit is reached; the limit
    // message then wins.
    if (truncated) {
        return Norvane::TrFormat(m_localization, QStringLiteral("search.foundTruncated"),
            QStringLiteral("Showing first {0} {1} (more exist — narrow the search)"), number, word);
    }
    if (stopped) {
        return Norvane::TrFormat(
            m_localization, QStringLiteral("search.foundStopped"), QStringLiteral("Stopped · {0} {1}"), number, word);
    }
    return Norvane::TrFormat(m_localization, QStringLiteral("search.found"), QStringLiteral("{0} {1}"), number, word);
}

// Hits are numbered from 1 across the whole run, and firstCount is the number of the first row
// given here.
void SearchViewModel::Append(QList<SearchHitViewModel> rows, qint64 firstCount)
{
    // One insertion per stretch up to each 64th hit, whose count then shows in the status.
    qsizetype from = 0;
    while (from < rows.size()) {
        const qint64 countAtFrom = firstCount + from;
        // Rounds the hit number up to a multiple of 64: 60 and 64 both give 64, while 65 gives
        // 128.
        const qint64 nextStatus = ((countAtFrom + StatusEvery - 1) / StatusEvery) * StatusEvery;
        // The 64th hit belongs to the stretch, hence the + 1. With 100 rows from hit 1, the first
        // pass adds hits 1 to 64 and sets the status; the second adds the other 36 and leaves the
        // status alone.
        const qsizetype to = std::min<qsizetype>(rows.size(), from + (nextStatus - countAtFrom) + 1);
        m_results->AddRange(rows.mid(from, to - from));
        const qint64 last = firstCount + to - 1;
        if (last % StatusEvery == 0)
            SetStatusText(Found(last, false, false));
        from = to;
    }
}

QFuture<void> SearchViewModel::Run()
{
    // Only EndRun clears this flag, so even after Cancel a new run cannot start until the last
    // post of the old one has been handled.
    if (m_isSearching)
        return QtFuture::makeReadyFuture();
    const QList<VfsPath> roots = ResolveRoots();
    // Checked before anything is cleared, so a refused run leaves the last results and the
    // selection in place.
    if (roots.isEmpty()) {
        SetStatusText(Norvane::Tr(m_localization, QStringLiteral("search.noLocationSelected"),
            QStringLiteral("Enter at least one folder or drive to search.")));
        return QtFuture::makeReadyFuture();
    }
    // The settings are copied here, so editing the fields during a run does not change the search
    // under way.
    auto run = std::make_shared<RunContext>();
    run->Source = std::make_shared<CancellationSource>();
    run->Token = run->Source->get_token();
    run->Roots = roots;
    run->Service = m_service;
    run->Resolver = m_providerResolver;
    run->Criteria.NameMask = m_namePattern;
    run->Criteria.ContentQuery = m_contentQuery;
    run->Criteria.ContentIsRegex = m_contentIsRegex;
    run->Criteria.MatchCase = m_matchCase;
    run->Criteria.Recursive = m_recursive;
    m_source = run->Source;

    m_results->Clear();
    SetSelectedIndex(-1);
    SetIsSearching(true);
    SetStatusText(Norvane::Tr(m_localization, QStringLiteral("search.searching"), QStringLiteral("Searching…")));

    // The worker never touches the model: each posted piece checks on the UI thread that the
    // model still exists (a closed window drops it while its search winds down).
    auto post = [self = QPointer<SearchViewModel>(this), dispatcher = m_dispatcher](
                    std::function<void(SearchViewModel&)> work) {
        dispatcher->Post([self, work = std::move(work)] {
            if (self)
                work(*self);
        });
    };
    return RunAsync(ThreadPools::Disk(), [run, post] {
        RunOutcome outcome;
        QList<SearchHitViewModel> batch;
        // The number of the first hit in the current batch, which Append needs to find the 64-hit
        // marks.
        qint64 batchFirst = 1;
        QElapsedTimer sinceFlush;
        sinceFlush.start();
        auto flush = [&] {
            if (!batch.isEmpty())
                post([rows = std::exchange(batch, {}), first = batchFirst](
                         SearchViewModel& model) { model.Append(rows, first); });
            // Moved on only after the post above has captured the old value: once hits 1 to 40 are
            // flushed, Count is 40 and the next batch starts at 41.
            batchFirst = outcome.Count + 1;
            sinceFlush.restart();
        };
        const SearchHitSink sink = [&](const SearchHit& hit) {
            batch.append(SearchHitViewModel(hit));
            ++outcome.Count;
            // The clock is read only when a hit arrives, so the latest hits may wait for the next
            // one or for the final flush.
            if (sinceFlush.elapsed() >= 100)
                flush();
            // Hit 4,999 still returns true; hit 5,000 is kept in the batch, marks the run as
            // truncated and returns false.
            if (outcome.Count < MaxHits)
                return true;
            outcome.Truncated = true;
            return false;
        };
        try {
            for (const VfsPath& root : run->Roots) {
                std::shared_ptr<IFileSystemProvider> provider;
                try {
                    // Blocks this worker until the provider is ready, and rethrows what opening it
                    // threw. The three kinds of error caught below leave the provider null and the
                    // run goes on; others end the run.
                    provider = run->Resolver(root, run->Token).result();
                } catch (const IoError&) {
                } catch (const AccessDeniedError&) {
                } catch (const NotSupportedError&) {
                }
                // Comes before the null test, so a stop requested while a root was being opened
                // ends the run instead of counting that root as unreadable.
                ThrowIfCancellationRequested(run->Token);
                // A root that cannot be opened or listed is told apart from one without matches.
                if (!provider) {
                    ++outcome.UnreadableRoots;
                    continue;
                }
                if (!run->Service->Search(provider, root, run->Criteria, run->Token).Run(sink, run->Token))
                    ++outcome.UnreadableRoots;
                // The sink's false applies to the search of one root; without this break the next
                // root could add hits beyond the limit.
                if (outcome.Truncated)
                    break;
            }
            // Covers a search that returns early on a stop request without throwing.
            outcome.Stopped = run->Token.stop_requested();
        } catch (const OperationCanceledError&) {
            outcome.Stopped = true;
            outcome.Truncated = false;
        } catch (const NorvaneError& error) {
            outcome.Error = error.Message();
        } catch (const std::exception& error) {
            outcome.Error = QString::fromLocal8Bit(error.what());
        }
        // Runs after the handlers above, so hits found before a stop or an error are still shown.
        // It has to come before the EndRun post, which closes the run.
        flush();
        post([run, outcome](SearchViewModel& model) { model.EndRun(*run, outcome); });
    });
}

void SearchViewModel::EndRun(const RunContext& run, const RunOutcome& outcome)
{
    // An error text takes the place of the count, but the rows already added stay in the list.
    if (outcome.Error) {
        SetStatusText(*outcome.Error);
    } else {
        QString status = Found(outcome.Count, outcome.Stopped, outcome.Truncated);
        // Added to the count, not shown instead of it: 3 hits and 2 such roots read "3 matches · 2
        // location(s) could not be read" in the default texts.
        if (outcome.UnreadableRoots > 0) {
            status += QStringLiteral(" · ")
                + Norvane::TrFormat(m_localization, QStringLiteral("search.rootsUnreadable"),
                    QStringLiteral("{0} location(s) could not be read"), outcome.UnreadableRoots);
        }
        SetStatusText(status);
    }
    SetIsSearching(false);
    // Once the source is released, Cancel has nothing to stop and does nothing.
    if (m_source == run.Source)
        m_source.reset();
}

// Returns at once; the searching flag stays set until the worker has wound down and EndRun has
// been handled.
void SearchViewModel::Cancel()
{
    if (m_source)
        m_source->request_stop();
}

// Entries follow the order of the rows, with neutral values for what a hit does not carry. During
// a run the list holds just the rows added so far.
QList<FileSystemEntry> SearchViewModel::SnapshotResults() const
{
    QList<FileSystemEntry> entries;
    entries.reserve(m_results->Count());
    for (const SearchHitViewModel& row : m_results->Rows()) {
        const SearchHit& hit = row.Hit();
        entries.append(FileSystemEntry { hit.Name, hit.Path, hit.Size, hit.Modified, DateTimeOffset(),
            FileEntryAttributes::None, hit.IsDirectory, false });
    }
    return entries;
}

} // namespace Norvane
