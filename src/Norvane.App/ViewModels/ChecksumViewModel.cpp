/*
 * Computes checksums for a set of files, or checks files against one checksum list, and shows the
 * result as rows. The constructor picks the mode from the targets; Run then takes a snapshot of
 * the state on the UI thread and starts ComputeAsync or VerifyAsync on the provider's pool.
 * Workers change nothing in the model directly: rows, status text and flags come back as work
 * posted to the dispatcher. A generation number lets posted compute results be dropped once the
 * algorithm has changed, and a shared pointer taken at the start keeps the model alive until the
 * run's last post.
 */
#include "Norvane.App/ViewModels/ChecksumViewModel.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/Services/ImmediateUiDispatcher.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Hashing/ChecksumFile.h"
#include "Norvane.Core/Hashing/IChecksumService.h"
#include "Norvane.Core/NameComparer.h"
#include "Norvane.Core/SafeNames.h"

#include <QElapsedTimer>

namespace Norvane {

// What one run carries to its worker: never the model's own members, which belong to the UI
// thread. The status words are translated before the run starts for the same reason.
struct ChecksumViewModel::RunContext
{
    // Kept beside the token so that the run's final post can tell whether m_source still belongs
    // to this run.
    std::shared_ptr<CancellationSource> Source;
    CancellationToken Token;
    // The model's generation when the run began; posted work that finds a different one in the
    // model is out of date.
    quint64 Generation = 0;
    ChecksumAlgorithm Algorithm = ChecksumAlgorithm::Sha256;
    QString Ok, Mismatch, Missing, Error;
};

namespace {

QList<RowRole<ChecksumRowViewModel>> RowRoles()
{
    return {
        { "Name", [](const ChecksumRowViewModel& r) { return QVariant(r.Name()); } },
        { "Hash", [](const ChecksumRowViewModel& r) { return QVariant(r.Hash()); } },
        { "Status", [](const ChecksumRowViewModel& r) { return QVariant(r.Status()); } },
        { "IsError", [](const ChecksumRowViewModel& r) { return QVariant(r.IsError()); } },
        { "HasStatus", [](const ChecksumRowViewModel& r) { return QVariant(r.HasStatus()); } },
    };
}

// Collects rows on the worker and posts them at most ten times a second, so a folder of
// thousands of small files does not post thousands of updates.
class RowBatch
{
public:
    // The callback runs on whichever thread calls Add or Flush, so it has to do its own posting to
    // the UI thread.
    explicit RowBatch(std::function<void(QList<ChecksumRowViewModel>)> post)
        : m_post(std::move(post))
    {
        m_timer.start();
    }
    void Add(ChecksumRowViewModel row)
    {
        m_pending.append(std::move(row));
        // Time is looked at only when a row arrives. Rows added 30, 60 and 110 ms after the start
        // go out together as one batch of three at 110 ms, and a row followed by a slow file waits
        // for the next Add or Flush.
        if (m_timer.elapsed() >= 100)
            Flush();
    }
    // Must be called at the end of a run, also on failure: the destructor does not send what is
    // still pending.
    void Flush()
    {
        if (!m_pending.isEmpty())
            m_post(std::exchange(m_pending, {}));
        m_timer.restart();
    }

private:
    std::function<void(QList<ChecksumRowViewModel>)> m_post;
    QList<ChecksumRowViewModel> m_pending;
    QElapsedTimer m_timer;
};

// Failures of one file that make its row an ERROR row; cancellation is never one of them.
template <typename Fn> bool PerFile(Fn fn)
{
    // Cancellation is caught first and passed on, so it ends the whole run instead of marking one
    // file. Exceptions that are not NorvaneError pass through as well and end the run.
    try {
        fn();
        return true;
    } catch (const OperationCanceledError&) {
        throw;
    } catch (const NorvaneError&) {
        return false;
    }
}

} // namespace

// A single target whose name ChecksumFile recognises as a checksum list selects verify mode, with
// the algorithm taken from that name. Everything else is compute mode. Without a dispatcher the
// immediate one is used.
ChecksumViewModel::ChecksumViewModel(std::shared_ptr<IChecksumService> service,
    std::shared_ptr<IFileSystemProvider> provider, VfsPath folder, QList<FileSystemEntry> targets,
    std::shared_ptr<IUiDispatcher> dispatcher, std::shared_ptr<ILocalizationService> localization, QObject* parent)
    : ViewModelBase(parent)
    , m_service(std::move(service))
    , m_provider(std::move(provider))
    , m_folder(std::move(folder))
    , m_targets(std::move(targets))
    , m_dispatcher(dispatcher ? std::move(dispatcher) : ImmediateUiDispatcher::Instance())
    , m_localization(std::move(localization))
    , m_rows(new RowList(RowRoles(), this))
{
    if (!m_service)
        throw ArgumentError(QStringLiteral("service"));
    if (!m_provider)
        throw ArgumentError(QStringLiteral("provider"));
    if (m_targets.size() == 1) {
        if (const auto algorithm = ChecksumFile::AlgorithmFromName(m_targets[0].Name)) {
            m_listPath = m_targets[0].Path;
            m_algorithm = *algorithm;
            m_title = Norvane::TrFormat(m_localization, QStringLiteral("checksum.verifyTitle"),
                QStringLiteral("Verify {0}"), m_targets[0].Name);
            return;
        }
    }
    // Folders are not counted, as ComputeAsync skips them: two files and a folder give "Checksums
    // — 2 file(s)". The pointer is read only when the count is one, so it is never null there.
    const FileSystemEntry* onlyFile = nullptr;
    int files = 0;
    for (const FileSystemEntry& entry : m_targets) {
        if (!entry.IsDirectory) {
            ++files;
            onlyFile = &entry;
        }
    }
    m_title = files == 1 ? Norvane::TrFormat(
                  m_localization, QStringLiteral("checksum.title1"), QStringLiteral("Checksum — {0}"), onlyFile->Name)
                         : Norvane::TrFormat(m_localization, QStringLiteral("checksum.titleN"),
                             QStringLiteral("Checksums — {0} file(s)"), files);
}

ChecksumViewModel::~ChecksumViewModel() = default;

QList<ChecksumAlgorithm> ChecksumViewModel::Algorithms() const
{
    return { ChecksumAlgorithm::Crc32, ChecksumAlgorithm::Md5, ChecksumAlgorithm::Sha256 };
}

QString ChecksumViewModel::RunLabel() const
{
    return IsVerifyMode() ? Norvane::Tr(m_localization, QStringLiteral("checksum.verify"), QStringLiteral("Verify"))
                          : Norvane::Tr(m_localization, QStringLiteral("checksum.compute"), QStringLiteral("Compute"));
}

// In compute mode a new algorithm empties the rows, the status and the permission to save, as all
// three describe digests of the old one. Setting the same algorithm again leaves them alone.
void ChecksumViewModel::SetAlgorithm(ChecksumAlgorithm algorithm)
{
    if (!SetField(m_algorithm, algorithm, &ChecksumViewModel::AlgorithmChanged, "Algorithm") || IsVerifyMode())
        return;
    // A compute still running digests with the old algorithm: stop it and drop what it
    // still sends, so rows, algorithm and a saved list always agree.
    ++m_generation;
    // The stop is only a request, and the worker may post more rows before it notices. The
    // generation raised above is what keeps those rows out.
    if (m_source)
        m_source->request_stop();
    m_rows->Clear();
    SetCanSave(false);
    SetStatusText(QString());
}

void ChecksumViewModel::SetIsBusy(bool value)
{
    if (!SetField(m_isBusy, value, &ChecksumViewModel::IsBusyChanged, "IsBusy"))
        return;
    // The commands are created on first use, so either may still be null here.
    if (m_runCommand)
        m_runCommand->RaiseCanExecuteChanged();
    if (m_saveCommand)
        m_saveCommand->RaiseCanExecuteChanged();
}

void ChecksumViewModel::SetStatusText(const QString& value)
{
    SetField(m_statusText, value, &ChecksumViewModel::StatusTextChanged, "StatusText");
}

void ChecksumViewModel::SetCanSave(bool value)
{
    if (SetField(m_canSave, value, &ChecksumViewModel::CanSaveChanged, "CanSave") && m_saveCommand)
        m_saveCommand->RaiseCanExecuteChanged();
}

AsyncCommand* ChecksumViewModel::RunCommand()
{
    // Created on first request and owned by this model as its QObject parent.
    if (!m_runCommand)
        m_runCommand = new AsyncCommand([this] { return Run(); }, [this] { return !m_isBusy; }, this);
    return m_runCommand;
}

Command* ChecksumViewModel::CancelCommand()
{
    if (!m_cancelCommand)
        m_cancelCommand = new Command([this] { Cancel(); }, {}, this);
    return m_cancelCommand;
}

AsyncCommand* ChecksumViewModel::SaveCommand()
{
    if (!m_saveCommand) {
        // CanSave turns true in the work posted by ComputeAsync, before the run's final post
        // clears the busy flag, so both are tested. Rows of a verify run are never offered for
        // saving.
        m_saveCommand = new AsyncCommand(
            [this] { return Save(); }, [this] { return m_canSave && !m_isBusy && !IsVerifyMode(); }, this);
    }
    return m_saveCommand;
}

// Call on the UI thread. A second call during a run returns a finished future and leaves the
// running work alone.
QFuture<void> ChecksumViewModel::Run()
{
    if (m_isBusy)
        return QtFuture::makeReadyFuture();
    auto run = std::make_shared<RunContext>();
    run->Source = std::make_shared<CancellationSource>();
    run->Token = run->Source->get_token();
    // Copied before the worker starts, so a later change of algorithm is seen as a difference
    // between the run and the model.
    run->Generation = m_generation;
    run->Algorithm = m_algorithm;
    run->Ok = Norvane::Tr(m_localization, QStringLiteral("checksum.ok"), QStringLiteral("OK"));
    run->Mismatch = Norvane::Tr(m_localization, QStringLiteral("checksum.mismatch"), QStringLiteral("MISMATCH"));
    run->Missing = Norvane::Tr(m_localization, QStringLiteral("checksum.missing"), QStringLiteral("MISSING"));
    run->Error = Norvane::Tr(m_localization, QStringLiteral("checksum.error"), QStringLiteral("ERROR"));
    m_source = run->Source;

    SetIsBusy(true);
    SetCanSave(false);
    m_rows->Clear();
    SetStatusText(IsVerifyMode()
            ? Norvane::Tr(m_localization, QStringLiteral("checksum.verifying"), QStringLiteral("Verifying…"))
            : Norvane::Tr(m_localization, QStringLiteral("checksum.computing"), QStringLiteral("Computing…")));
    QFuture<void> work = IsVerifyMode() ? VerifyAsync(run) : ComputeAsync(run);
    // Held until the run's last update has been posted: whoever drops the model meanwhile
    // (a closed window) does not destroy it under its own run.
    std::shared_ptr<ChecksumViewModel> keep = weak_from_this().lock();
    // The continuation takes the future itself rather than a result, so it also runs after a
    // failure. It may run on the worker's thread, which is why it only works out the status and
    // leaves the changes to the posted work.
    return work.then(QtFuture::Launch::Sync, [this, run, keep = std::move(keep)](QFuture<void> finished) mutable {
        std::optional<QString> status;
        try {
            // Throws again whatever ended the worker. After a normal end the status stays unset,
            // and the summary the worker posted remains on show.
            finished.waitForFinished();
        } catch (const OperationCanceledError&) {
            status = Norvane::Tr(m_localization, QStringLiteral("checksum.cancelled"), QStringLiteral("Cancelled"));
        } catch (const NorvaneError& error) {
            status = error.Message();
        } catch (const std::exception& error) {
            status = QString::fromLocal8Bit(error.what());
        }
        // The posted work owns the last reference, so the model ends on the UI thread.
        m_dispatcher->Post(this, [this, run, status, keep = std::move(keep)] {
            if (status && run->Generation == m_generation)
                SetStatusText(*status);
            // Done for outdated runs too; otherwise a change of algorithm during a run would leave
            // the Run command disabled for good.
            SetIsBusy(false);
            // Clearing the busy flag notifies listeners, and one of them could start a new run at
            // once. The comparison keeps that run's source in place so that it can still be
            // cancelled.
            if (m_source == run->Source)
                m_source.reset();
        });
    });
}

void ChecksumViewModel::Cancel()
{
    if (m_source)
        m_source->request_stop();
}

// Hashes the files among the targets one after another, without entering folders. The worker has
// its own copies of the service, the provider and the targets; it uses the model to post results.
QFuture<void> ChecksumViewModel::ComputeAsync(std::shared_ptr<RunContext> run)
{
    return RunAsync(m_provider->Pool(), [this, run, service = m_service, provider = m_provider, targets = m_targets] {
        RowBatch batch([this, generation = run->Generation](QList<ChecksumRowViewModel> rows) {
            m_dispatcher->Post(this, [this, generation, rows = std::move(rows)] {
                // The comparison sits inside the posted work, so m_generation is read where
                // SetAlgorithm changes it and needs no lock.
                if (generation == m_generation)
                    m_rows->AddRange(rows);
            });
        });
        int hashed = 0;
        try {
            for (const FileSystemEntry& entry : targets) {
                if (entry.IsDirectory)
                    continue;
                ThrowIfCancellationRequested(run->Token);
                QString hash;
                // One unreadable file becomes an ERROR row and the loop goes on; a cancel leaves
                // the loop.
                if (PerFile([&] { hash = service->Compute(provider, entry.Path, run->Algorithm, run->Token); })) {
                    batch.Add(ChecksumRowViewModel(entry.Name, hash, QString(), false));
                    ++hashed;
                } else {
                    batch.Add(ChecksumRowViewModel(entry.Name, QString(), run->Error, true));
                }
            }
        } catch (...) {
            // Sends the rows finished before the cancel or failure, so the user keeps them.
            batch.Flush();
            throw;
        }
        batch.Flush();
        // Posted after the last rows. With three files of which one cannot be read, the text says
        // 2 file(s) hashed and saving is allowed; with none hashed it is not.
        m_dispatcher->Post(this, [this, generation = run->Generation, hashed] {
            if (generation != m_generation)
                return;
            SetStatusText(Norvane::TrFormat(
                m_localization, QStringLiteral("checksum.hashed"), QStringLiteral("{0} file(s) hashed"), hashed));
            SetCanSave(hashed > 0);
        });
    });
}

// Needs verify mode, as it reads m_listPath without a test. Each entry of the list gives one row:
// missing, error, OK or mismatch.
QFuture<void> ChecksumViewModel::VerifyAsync(std::shared_ptr<RunContext> run)
{
    return RunAsync(m_provider->Pool(), [this, run, service = m_service, provider = m_provider, list = *m_listPath] {
        std::optional<QString> text;
        try {
            // Only a list that cannot be read or opened is handled here. A cancel goes on to Run,
            // which shows it as cancelled.
            text = ReadAllText(list, run->Token);
        } catch (const IoError&) {
        } catch (const AccessDeniedError&) {
        }
        // Returning normally leaves the status unset in Run, so this message is not replaced.
        if (!text) {
            m_dispatcher->Post(this, [this] {
                SetStatusText(Norvane::Tr(m_localization, QStringLiteral("checksum.readFailed"),
                    QStringLiteral("Could not read the checksum file")));
            });
            return;
        }
        RowBatch batch([this, generation = run->Generation](QList<ChecksumRowViewModel> rows) {
            m_dispatcher->Post(this, [this, generation, rows = std::move(rows)] {
                if (generation == m_generation)
                    m_rows->AddRange(rows);
            });
        });
        int ok = 0, mismatch = 0, missing = 0;
        try {
            for (const ChecksumEntry& entry : ChecksumFile::Parse(*text)) {
                ThrowIfCancellationRequested(run->Token);
                const std::optional<VfsPath> path = Resolve(entry.FileName);
                bool exists = false;
                QString hash;
                // A name that could leave the folder is never opened: an ERROR row.
                const bool read = path && PerFile([&] {
                    exists = provider->Exists(*path, run->Token);
                    if (exists)
                        hash = service->Compute(provider, *path, run->Algorithm, run->Token);
                });
                // The two flags separate the cases: a completed check that found no file is
                // MISSING, while a refused name or a failed read is ERROR. Both add to the missing
                // count, so the three counts together equal the number of entries.
                if (read && !exists) {
                    ++missing;
                    batch.Add(ChecksumRowViewModel(entry.FileName, QString(), run->Missing, true));
                } else if (!read) {
                    ++missing;
                    // Letter case is ignored, so a list written with upper-case digits still
                    // matches.
                    batch.Add(ChecksumRowViewModel(entry.FileName, QString(), run->Error, true));
                } else if (EqualsOrdinalIgnoreCase(hash, entry.ExpectedHash)) {
                    ++ok;
                    batch.Add(ChecksumRowViewModel(entry.FileName, hash, run->Ok, false));
                } else {
                    ++mismatch;
                    batch.Add(ChecksumRowViewModel(entry.FileName, hash, run->Mismatch, true));
                }
            }
        } catch (...) {
            batch.Flush();
            throw;
        }
        batch.Flush();
        // No generation test is needed here: SetAlgorithm returns before raising the number in
        // verify mode.
        m_dispatcher->Post(this, [this, ok, mismatch, missing] {
            SetStatusText(Norvane::TrFormat(m_localization, QStringLiteral("checksum.verifySummary"),
                QStringLiteral("{0} OK · {1} mismatch · {2} missing"), ok, mismatch, missing));
        });
    });
}

// Runs on the worker and loads the whole list into memory, with MaxListBytes as the upper bound.
QString ChecksumViewModel::ReadAllText(const VfsPath& path, CancellationToken token) const
{
    const std::unique_ptr<ReadStream> stream = m_provider->OpenRead(path, token);
    // Being an IoError, this reaches the user through VerifyAsync as the general message that the
    // list could not be read.
    const auto tooLarge
        = [&path] { return IoError(QStringLiteral("'%1' is too large for a checksum list.").arg(path.ToString())); };
    // A known length rejects a large file before anything is read. An unknown length counts as 0
    // here and is left to the check in the loop.
    if (stream->Length().value_or(0) > MaxListBytes)
        throw tooLarge();
    QByteArray bytes;
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        ThrowIfCancellationRequested(token);
        const qint64 n = stream->Read(block.data(), block.size());
        if (n <= 0)
            break;
        // Tested before appending, so the buffer never grows past the limit even when the stream
        // delivers more than its stated length.
        if (bytes.size() + n > MaxListBytes)
            throw tooLarge();
        bytes.append(block.constData(), n);
    }
    stream->Close();
    QString text = QString::fromUtf8(bytes);
    // Leading byte order marks are dropped, because they would otherwise become part of the list's
    // first line.
    qsizetype marks = 0;
    while (marks < text.size() && text[marks] == QChar(0xFEFF))
        ++marks;
    return text.mid(marks);
}

// Turns a name from the list into a path below the folder, with both slashes as separators.
// "sub\a.txt" becomes sub, then a.txt; "./a//b.bin" becomes a, then b.bin. A leading slash only
// yields an empty piece, so it does not make the name absolute. One piece refused by
// IsSafeEntryName refuses the whole name.
std::optional<VfsPath> ChecksumViewModel::Resolve(const QString& name) const
{
    VfsPath path = m_folder;
    QString separated = name;
    separated.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString& piece : separated.split(QLatin1Char('/'))) {
        if (piece.isEmpty() || piece == QLatin1String("."))
            continue;
        if (!IsSafeEntryName(piece))
            return std::nullopt;
        path = path.AppendName(piece);
    }
    return path;
}

QFuture<void> ChecksumViewModel::Save()
{
    // A single target lends the list its name and several targets use the folder's name; this
    // default remains for a folder without a name.
    QString baseName = QStringLiteral("checksums");
    if (m_targets.size() == 1)
        baseName = m_targets[0].Name;
    else if (!m_folder.Name().isEmpty())
        baseName = m_folder.Name();
    const QString fileName = baseName + ChecksumFile::ExtensionFor(m_algorithm);
    // Collected on the UI thread, so the worker receives finished bytes and never touches the
    // rows. Error rows have no digest and are left out.
    QList<ChecksumEntry> entries;
    for (const ChecksumRowViewModel& row : m_rows->Rows()) {
        if (!row.IsError())
            entries.append(ChecksumEntry { row.Hash(), row.Name() });
    }
    const QString saved = Norvane::TrFormat(
        m_localization, QStringLiteral("checksum.savedFile"), QStringLiteral("Saved {0}"), fileName);
    const QString failed = Norvane::Tr(m_localization, QStringLiteral("checksum.saveFailed"),
        QStringLiteral("Could not save here (read-only location?)"));
    // Checked before the path is built; a refused name shows the same message as a failed write
    // and starts no work.
    if (!IsSafeEntryName(fileName)) {
        SetStatusText(failed);
        return QtFuture::makeReadyFuture();
    }
    const VfsPath target = m_folder.AppendName(fileName);
    QFuture<void> work
        = RunAsync(m_provider->Pool(), [provider = m_provider, target, bytes = ChecksumFile::Format(entries).toUtf8()] {
              // Nothing counts as saved until Close has committed; a failure on the way
              // discards the half-written list.
              const std::unique_ptr<WriteStream> stream = provider->OpenWrite(target, true, {});
              stream->Write(bytes);
              stream->Close();
          });
    std::shared_ptr<ChecksumViewModel> keep = weak_from_this().lock();
    // Input, output and access failures share the general message about the location, while other
    // Norvane errors show their own text.
    return work.then(QtFuture::Launch::Sync, [this, saved, failed, keep = std::move(keep)](QFuture<void> done) mutable {
        QString status = saved;
        try {
            done.waitForFinished();
        } catch (const IoError&) {
            status = failed;
        } catch (const AccessDeniedError&) {
            status = failed;
        } catch (const NorvaneError& error) {
            status = error.Message();
        }
        // The status is set on the UI thread, and the posted work holds the model until then.
        m_dispatcher->Post(this, [this, status, keep = std::move(keep)] { SetStatusText(status); });
    });
}

} // namespace Norvane
