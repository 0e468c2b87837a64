/*
 * Moves one file's text between a provider and the editor's properties. A load sets the target at
 * once, reads on the provider's pool and applies the result back on the model; a save copies the
 * text and all it depends on into a request, writes that on the pool and reports through one
 * outcome value. The stamp taken at the read, and renewed after a write, links the two: a save
 * compares it with the file found at the path. The count of edits tells whether the text moved on
 * while a write ran.
 */
#include "Norvane.App/ViewModels/EditorViewModel.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Viewing/TextDocument.h"

namespace Norvane {

// What the pool job hands back in one piece, so that the model's own fields change only in the
// continuation.
struct EditorViewModel::Loaded
{
    TextDocumentLoad Document;
    std::optional<FileStamp> Stamp;
    bool WriteProtected = false;
};

// One save's text and what it is compared with, shared by the write and, after a Yes,
// the write over the changed file.
struct EditorViewModel::SaveRequest
{
    std::shared_ptr<IFileSystemProvider> Provider;
    VfsPath Path;
    QString Text;
    DetectedEncoding Encoding;
    bool DecodesExactly = true;
    std::optional<FileStamp> ReadStamp;
};

EditorViewModel::EditorViewModel(std::shared_ptr<ILocalizationService> localization, QObject* parent)
    : ViewModelBase(parent)
    , m_localization(std::move(localization))
    , m_encoding { TextEncoding::Utf8(), QStringLiteral("UTF-8"), false }
{
}

EditorViewModel::~EditorViewModel() = default;

QFuture<void> EditorViewModel::LoadAsync(
    std::shared_ptr<IFileSystemProvider> provider, const VfsPath& path, CancellationToken token)
{
    if (!provider)
        return FailedFuture<void>(ArgumentError(QStringLiteral("provider")));
    m_provider = provider;
    m_path = path;
    SetFileName(path.Name());
    const bool writable = HasFlag(provider->Capabilities(), ProviderCapabilities::RandomWrite);
    // Both flags change inside one call, so CanSave is announced at most once for the pair.
    ChangingCanSave([&] {
        m_writable = writable;
        m_writeProtected = false;
    });
    // The previous file's stamp must not be compared with the new path while the read is still
    // running.
    m_readStamp.reset();
    QFuture<Loaded> work = RunAsync(
        provider->Pool(),
        [provider, path, writable, token] {
            Loaded loaded;
            // Looked at before the read: a change made while reading shows at the save.
            if (writable)
                loaded.Stamp = StampOf(*provider, path, token);
            loaded.Document = TextDocument::Load(*provider, path, token);
            // The save writes a new file and renames it over this one, which the file's own
            // mode would not stop: the mode is honoured here instead.
            loaded.WriteProtected = writable && path.Scheme() == QLatin1String("file") && !path.HasContainer()
                && !Platform::MayWriteFile(path.ToLocalPath());
            return loaded;
        },
        token);
    // The stamp and the protection flag are set before Apply, whose status line depends on the
    // flag.
    return ThenOn(this, work, [this](const Loaded& loaded) {
        m_readStamp = loaded.Stamp;
        ChangingCanSave([&] { m_writeProtected = loaded.WriteProtected; });
        Apply(loaded.Document);
    });
}

EditorViewModel::FileStamp EditorViewModel::StampOf(
    IFileSystemProvider& provider, const VfsPath& path, CancellationToken token)
{
    // A missing file yields a stamp with Exists false. That differs from having no stamp, which
    // means that nothing is known about the file.
    const std::optional<FileSystemEntry> entry = provider.GetEntry(path, token);
    if (!entry)
        return FileStamp {};
    return FileStamp { true, entry->Size, entry->Modified, provider.Identity(path, token) };
}

void EditorViewModel::Apply(const TextDocumentLoad& load)
{
    SetIsTruncated(load.IsTruncated);
    m_encoding = load.Encoding;
    m_decodesExactly = load.DecodesExactly;
    SetEncodingName(m_encoding.Name);
    // SetText returns early while this is set, so filling in the loaded text neither counts as an
    // edit nor marks the file modified. It must be cleared before the user types.
    m_loading = true;
    SetText(load.Text);
    m_loading = false;
    SetIsModified(false);
    if (m_saveCommand)
        m_saveCommand->RaiseCanExecuteChanged();
    UpdateStatus();
}

void EditorViewModel::SetText(const QString& text)
{
    // Setting the text it already has changes nothing and is no edit; a load announces TextChanged
    // but stops here.
    if (!SetField(m_text, text, &EditorViewModel::TextChanged, "Text") || m_loading)
        return;
    ++m_edits;
    SetIsModified(true);
}

QFuture<void> EditorViewModel::SaveAsync(CancellationToken token)
{
    if (!m_provider || !m_path)
        return QtFuture::makeReadyFuture();
    // The write works on this copy, so typing or another load during the save does not change what
    // is written or where.
    auto request = std::make_shared<const SaveRequest>(
        SaveRequest { m_provider, *m_path, m_text, m_encoding, m_decodesExactly, m_readStamp });
    // Taken together with the text above; Saved compares it with the count at the end.
    const quint64 editsAtStart = m_edits;
    // The continuation itself returns a future, either the question's or a finished one; unwrap
    // joins them, so the caller's future ends only after any question and second write.
    return ThenOn(this, WriteAsync(request, true, token),
        [this, request, editsAtStart, token](const SaveOutcome& outcome) {
            if (outcome.ChangedSinceRead)
                return AskOverwrite(request, editsAtStart, token);
            Saved(outcome, editsAtStart);
            return QtFuture::makeReadyFuture();
        })
        .unwrap();
}

// The shared request lives as long as the pool job needs it, whatever becomes of the model.
QFuture<EditorViewModel::SaveOutcome> EditorViewModel::WriteAsync(
    std::shared_ptr<const SaveRequest> request, bool checkChanged, CancellationToken token)
{
    QThreadPool* pool = request->Provider->Pool();
    return RunAsync(pool, [request, checkChanged, token] { return Write(*request, checkChanged, token); });
}

// Runs on the pool and touches only its arguments, never the model. Every failure is returned
// inside the outcome, so that Saved decides in one place what the user is told.
EditorViewModel::SaveOutcome EditorViewModel::Write(
    const SaveRequest& request, bool checkChanged, CancellationToken token)
{
    try {
        // Encoding comes before any access to the file: a text that is refused leaves the file
        // untouched.
        const EncodedDocument document = TextDocument::Encode(request.Text, request.Encoding, request.DecodesExactly);
        if (document.Refusal != TextSaveRefusal::None)
            return SaveOutcome { document.Refusal, nullptr, false, std::nullopt };
        if (checkChanged) {
            // A file gone meanwhile is simply written anew; one that is there and is not what
            // was read (or is there where nothing could be stamped) is the user's to decide.
            const FileStamp now = StampOf(*request.Provider, request.Path, token);
            // With no read stamp this comparison is unequal, so any existing file is asked about.
            // A file read at 120 bytes and now 125 is asked about too; one with equal size, time
            // and identity is written without a question.
            if (now.Exists && now != request.ReadStamp)
                return SaveOutcome { TextSaveRefusal::None, nullptr, true, std::nullopt };
        }
        TextDocument::Write(*request.Provider, request.Path, document.Bytes, token);
        std::optional<FileStamp> written;
        try {
            // The file is written whatever the token says now; only its stamp is wanted.
            written = StampOf(*request.Provider, request.Path, {});
        } catch (const NorvaneError&) {
            // Unknown: the next save asks about whatever it finds.
        }
        return SaveOutcome { TextSaveRefusal::None, nullptr, false, written };
    } catch (...) {
        // This also catches a failure to look at the file before the write, which ends the save
        // with nothing written.
        return SaveOutcome { TextSaveRefusal::None, std::current_exception(), false, std::nullopt };
    }
}

QFuture<void> EditorViewModel::AskOverwrite(
    std::shared_ptr<const SaveRequest> request, quint64 editsAtStart, CancellationToken token)
{
    const QString title = Tr(m_localization, QStringLiteral("common.save"), QStringLiteral("Save"));
    const QString message = TrFormat(m_localization, QStringLiteral("editor.changedSinceOpened"),
        QStringLiteral("'{0}' was changed since it was opened. Overwrite it?"), request->Path.Name());
    // With no question set the answer is a ready false, which takes the same path as a No.
    QFuture<bool> answer = m_askOverwrite ? m_askOverwrite(title, message) : QtFuture::makeReadyFuture(false);
    return ThenOn(this, answer, [this, request, editsAtStart, token](bool overwrite) {
        // No: the file stays as the other writer left it, the text stays unsaved.
        if (!overwrite)
            return QtFuture::makeReadyFuture();
        // The check is skipped this time, since the user has just agreed to replace what is there;
        // repeating it would only ask again. The text written is the one taken when the save
        // began, not what was typed during the question.
        return ThenOn(this, WriteAsync(request, false, token),
            [this, editsAtStart](const SaveOutcome& outcome) { Saved(outcome, editsAtStart); });
    }).unwrap();
}

void EditorViewModel::Saved(const SaveOutcome& outcome, quint64 editsAtStart)
{
    if (outcome.Error) {
        // Whatever went wrong becomes the status, a lost connection as much as a full disk,
        // so no error leaves the command; only a cancellation stays one (and says so).
        try {
            // Rethrown only to sort it by type. The cancellation handler must stand first and
            // throws on, so the command's future ends as cancelled; the other handlers end in a
            // status.
            std::rethrow_exception(outcome.Error);
        } catch (const OperationCanceledError&) {
            SetStatusText(Tr(m_localization, QStringLiteral("editor.saveCanceled"),
                QStringLiteral("Save cancelled; the file was not changed.")));
            throw;
        } catch (const NorvaneError& failure) {
            SaveFailed(failure.Message());
        } catch (const std::exception& failure) {
            SaveFailed(QString::fromLocal8Bit(failure.what()));
        }
        return;
    }
    switch (outcome.Refusal) {
    case TextSaveRefusal::NotDecodedExactly:
        SaveFailed(TrFormat(m_localization, QStringLiteral("editor.notDecodedExactly"),
            QStringLiteral("the file holds bytes that are not valid {0}; saving would change them"), m_encodingName));
        return;
    case TextSaveRefusal::Unrepresentable:
        SaveFailed(TrFormat(m_localization, QStringLiteral("editor.unrepresentable"),
            QStringLiteral("the text holds characters that {0} cannot store"), m_encodingName));
        return;
    case TextSaveRefusal::None:
        break;
    }
    // The next save compares with the file as just written, so the editor's own write does not
    // look like someone else's change. An empty stamp makes that save ask.
    m_readStamp = outcome.Written;
    // If the save began at edit 7 and the count is now 8, the written text is already out of date
    // and the modified mark stays.
    if (m_edits == editsAtStart)
        SetIsModified(false);
    UpdateStatus();
}

void EditorViewModel::SaveFailed(const QString& reason)
{
    SetStatusText(
        TrFormat(m_localization, QStringLiteral("editor.saveFailed"), QStringLiteral("Save failed: {0}"), reason));
}

// The first reason that applies wins, size before location before permission, so a large file in a
// read-only place is reported as large. The 16 is MaxBytes in MiB: 16,777,216 / 1,048,576.
void EditorViewModel::UpdateStatus()
{
    if (m_isTruncated) {
        SetStatusText(TrFormat(m_localization, QStringLiteral("editor.readOnlyLarge"),
            QStringLiteral("{0} \u00B7 read-only (file larger than {1} MiB)"), m_encodingName, 16));
    } else if (!m_writable) {
        SetStatusText(TrFormat(m_localization, QStringLiteral("editor.readOnlyArchive"),
            QStringLiteral("{0} \u00B7 read-only (inside archive)"), m_encodingName));
    } else if (m_writeProtected) {
        SetStatusText(TrFormat(m_localization, QStringLiteral("editor.readOnlyNoPermission"),
            QStringLiteral("{0} \u00B7 read-only (no permission to write the file)"), m_encodingName));
    } else {
        SetStatusText(m_encodingName);
    }
}

QString EditorViewModel::Title() const
{
    return m_isModified ? m_fileName + QStringLiteral(" *") : m_fileName;
}

AsyncCommand* EditorViewModel::SaveCommand()
{
    // Made on first use and owned by the model as its QObject parent. Until then the pointer is
    // null, which is why the setters test it before raising.
    if (!m_saveCommand)
        m_saveCommand = new AsyncCommand([this] { return SaveAsync(); }, [this] { return CanSave(); }, this);
    return m_saveCommand;
}

template <typename Change> void EditorViewModel::ChangingCanSave(Change change)
{
    // CanSave combines three flags, so a change of one need not change the result: a truncated
    // file that also turns write-protected stays unsavable and nothing is raised.
    const bool before = CanSave();
    change();
    if (CanSave() == before)
        return;
    RaisePropertyChanged(&EditorViewModel::CanSaveChanged, "CanSave");
    if (m_saveCommand)
        m_saveCommand->RaiseCanExecuteChanged();
}

void EditorViewModel::SetFileName(const QString& name)
{
    // Title is computed from the name and the modified mark, so it has to be announced from here
    // and from SetIsModified.
    if (SetField(m_fileName, name, &EditorViewModel::FileNameChanged, "FileName"))
        RaisePropertyChanged(&EditorViewModel::TitleChanged, "Title");
}

void EditorViewModel::SetIsModified(bool modified)
{
    if (SetField(m_isModified, modified, &EditorViewModel::IsModifiedChanged, "IsModified"))
        RaisePropertyChanged(&EditorViewModel::TitleChanged, "Title");
}

void EditorViewModel::SetIsTruncated(bool truncated)
{
    ChangingCanSave([&] { SetField(m_isTruncated, truncated, &EditorViewModel::IsTruncatedChanged, "IsTruncated"); });
    if (m_saveCommand)
        m_saveCommand->RaiseCanExecuteChanged();
}

void EditorViewModel::SetEncodingName(const QString& name)
{
    SetField(m_encodingName, name, &EditorViewModel::EncodingNameChanged, "EncodingName");
}

void EditorViewModel::SetStatusText(const QString& text)
{
    SetField(m_statusText, text, &EditorViewModel::StatusTextChanged, "StatusText");
}

} // namespace Norvane
