#include "Norvane.App/ViewModels/EditorViewModel.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Viewing/TextDocument.h"

namespace Norvane {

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
    ChangingCanSave([&] { m_writable = HasFlag(provider->Capabilities(), ProviderCapabilities::RandomWrite); });
    QFuture<TextDocumentLoad> work = RunAsync(
        provider->Pool(), [provider, path, token] { return TextDocument::Load(*provider, path, token); }, token);
    return ThenOn(this, work, [this](const TextDocumentLoad& load) { Apply(load); });
}

void EditorViewModel::Apply(const TextDocumentLoad& load)
{
    SetIsTruncated(load.IsTruncated);
    m_encoding = load.Encoding;
    m_decodesExactly = load.DecodesExactly;
    SetEncodingName(m_encoding.Name);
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
    if (!SetField(m_text, text, &EditorViewModel::TextChanged, "Text") || m_loading)
        return;
    ++m_edits;
    SetIsModified(true);
}

QFuture<void> EditorViewModel::SaveAsync(CancellationToken token)
{
    if (!m_provider || !m_path)
        return QtFuture::makeReadyFuture();
    const std::shared_ptr<IFileSystemProvider> provider = m_provider;
    const VfsPath path = *m_path;
    const QString text = m_text;
    const DetectedEncoding encoding = m_encoding;
    const bool exact = m_decodesExactly;
    const quint64 editsAtStart = m_edits;
    QFuture<SaveOutcome> work = RunAsync(provider->Pool(), [provider, path, text, encoding, exact, token] {
        try {
            const EncodedDocument document = TextDocument::Encode(text, encoding, exact);
            if (document.Refusal == TextSaveRefusal::None)
                TextDocument::Write(*provider, path, document.Bytes, token);
            return SaveOutcome { document.Refusal, nullptr };
        } catch (...) {
            return SaveOutcome { TextSaveRefusal::None, std::current_exception() };
        }
    });
    return ThenOn(this, work, [this, editsAtStart](const SaveOutcome& outcome) { Saved(outcome, editsAtStart); });
}

void EditorViewModel::Saved(const SaveOutcome& outcome, quint64 editsAtStart)
{
    if (outcome.Error) {
        // Whatever went wrong becomes the status, a lost connection as much as a full disk,
        // so no error leaves the command; only a cancellation stays one (and says so).
        try {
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
    if (m_edits == editsAtStart)
        SetIsModified(false);
    UpdateStatus();
}

void EditorViewModel::SaveFailed(const QString& reason)
{
    SetStatusText(
        TrFormat(m_localization, QStringLiteral("editor.saveFailed"), QStringLiteral("Save failed: {0}"), reason));
}

void EditorViewModel::UpdateStatus()
{
    if (m_isTruncated) {
        SetStatusText(TrFormat(m_localization, QStringLiteral("editor.readOnlyLarge"),
            QStringLiteral("{0} \u00B7 read-only (file larger than {1} MiB)"), m_encodingName, 16));
    } else if (m_writable) {
        SetStatusText(m_encodingName);
    } else {
        SetStatusText(TrFormat(m_localization, QStringLiteral("editor.readOnlyArchive"),
            QStringLiteral("{0} \u00B7 read-only (inside archive)"), m_encodingName));
    }
}

QString EditorViewModel::Title() const
{
    return m_isModified ? m_fileName + QStringLiteral(" *") : m_fileName;
}

AsyncCommand* EditorViewModel::SaveCommand()
{
    if (!m_saveCommand)
        m_saveCommand = new AsyncCommand([this] { return SaveAsync(); }, [this] { return CanSave(); }, this);
    return m_saveCommand;
}

template <typename Change> void EditorViewModel::ChangingCanSave(Change change)
{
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
