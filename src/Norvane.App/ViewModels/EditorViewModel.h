#pragma once

#include "Norvane.App/Mvvm/ViewModelBase.h"
#include "Norvane.Core/Content/DetectedEncoding.h"
#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/FileSystem/ItemIdentity.h"
#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace Norvane {

class AsyncCommand;
class IFileSystemProvider;
class ILocalizationService;
struct TextDocumentLoad;
enum class TextSaveRefusal;

// The built-in text editor of one file of up to 16 MiB: it keeps the file's encoding and
// byte-order mark for saving, tracks changes and writes back through the same provider.
// Larger files, locations that cannot be written and local files the user may not write
// open read-only. A save never replaces what the editor did not read: a file changed since
// it was read (or last saved) is written over only after the user said Yes. Used on the UI
// thread; reading, decoding, encoding and writing run on the provider's pool.
class EditorViewModel final : public ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName NOTIFY FileNameChanged)
    Q_PROPERTY(QString Text READ Text WRITE SetText NOTIFY TextChanged)
    Q_PROPERTY(bool IsModified READ IsModified NOTIFY IsModifiedChanged)
    Q_PROPERTY(bool IsTruncated READ IsTruncated NOTIFY IsTruncatedChanged)
    Q_PROPERTY(QString EncodingName READ EncodingName NOTIFY EncodingNameChanged)
    Q_PROPERTY(QString StatusText READ StatusText NOTIFY StatusTextChanged)
    Q_PROPERTY(QString Title READ Title NOTIFY TitleChanged)
    Q_PROPERTY(bool CanSave READ CanSave NOTIFY CanSaveChanged)

public:
    static constexpr qint64 MaxBytes = 16'777'216;

    explicit EditorViewModel(std::shared_ptr<ILocalizationService> localization = nullptr, QObject* parent = nullptr);
    ~EditorViewModel() override;

    // Reads the file for editing; the future carries the provider's errors unchanged.
    QFuture<void> LoadAsync(
        std::shared_ptr<IFileSystemProvider> provider, const VfsPath& path, CancellationToken token = {});
    // Writes the text back. Failures end as the status "Save failed: ..." with the text
    // still marked modified; the future then completes normally. A cancelled save says so
    // in the status and ends with OperationCanceledError. Does nothing before a load. A
    // file changed since it was read is asked about first; No leaves it and the text as
    // they are. A file gone meanwhile is written anew.
    QFuture<void> SaveAsync(CancellationToken token = {});

    // How the model asks whether to write over a file changed since it was read: the
    // question's title and message in, true only for Yes. Without one, such a file is left
    // as it is.
    using OverwriteQuestion = std::function<QFuture<bool>(const QString& title, const QString& message)>;
    void SetOverwriteQuestion(OverwriteQuestion ask) { m_askOverwrite = std::move(ask); }

    QString FileName() const { return m_fileName; }
    QString Text() const { return m_text; }
    void SetText(const QString& text);
    bool IsModified() const { return m_isModified; }
    bool IsTruncated() const { return m_isTruncated; }
    QString EncodingName() const { return m_encodingName; }
    QString StatusText() const { return m_statusText; }
    QString Title() const;
    bool CanSave() const { return !m_isTruncated && m_writable && !m_writeProtected; }

    AsyncCommand* SaveCommand();

signals:
    void FileNameChanged();
    void TextChanged();
    void IsModifiedChanged();
    void IsTruncatedChanged();
    void EncodingNameChanged();
    void StatusTextChanged();
    void TitleChanged();
    void CanSaveChanged();

private:
    // What was at the path when the file was read or last written, for a later save to
    // compare with what is there then: a local file's identity too, since a file replaced
    // by another of the same size and time is another file all the same.
    struct FileStamp
    {
        bool Exists = false;
        qint64 Size = 0;
        DateTimeOffset Modified;
        std::optional<ItemIdentity> Identity;

        bool operator==(const FileStamp&) const = default;
    };
    struct Loaded;
    struct SaveRequest;
    struct SaveOutcome
    {
        TextSaveRefusal Refusal;
        std::exception_ptr Error;
        // Nothing was written: the file is not what was read, and the user is to be asked.
        bool ChangedSinceRead = false;
        // The file as written; none when it could not be looked at afterwards.
        std::optional<FileStamp> Written;
    };
    static FileStamp StampOf(IFileSystemProvider& provider, const VfsPath& path, CancellationToken token);
    static SaveOutcome Write(const SaveRequest& request, bool checkChanged, CancellationToken token);
    static QFuture<SaveOutcome> WriteAsync(
        std::shared_ptr<const SaveRequest> request, bool checkChanged, CancellationToken token);

    void Apply(const TextDocumentLoad& load);
    QFuture<void> AskOverwrite(
        std::shared_ptr<const SaveRequest> request, quint64 editsAtStart, CancellationToken token);
    void Saved(const SaveOutcome& outcome, quint64 editsAtStart);
    void SaveFailed(const QString& reason);
    void UpdateStatus();
    void SetFileName(const QString& name);
    void SetIsModified(bool modified);
    void SetIsTruncated(bool truncated);
    void SetEncodingName(const QString& name);
    void SetStatusText(const QString& text);
    // Runs a change of something CanSave reads and announces CanSave when it changed.
    template <typename Change> void ChangingCanSave(Change change);

    std::shared_ptr<ILocalizationService> m_localization;
    QString m_fileName;
    QString m_text;
    bool m_isModified = false;
    bool m_isTruncated = false;
    QString m_encodingName;
    QString m_statusText;

    std::shared_ptr<IFileSystemProvider> m_provider;
    std::optional<VfsPath> m_path;
    DetectedEncoding m_encoding;
    bool m_decodesExactly = true;
    bool m_writable = true;
    // A local file whose mode does not let the user write it.
    bool m_writeProtected = false;
    // None before a load, for a location that cannot be written, and after a save whose
    // file could not be looked at: then any file found at the path is asked about.
    std::optional<FileStamp> m_readStamp;
    OverwriteQuestion m_askOverwrite;
    bool m_loading = false;
    // Counts edits, so a save clears the modified mark only when nothing was typed
    // between taking the text and finishing the write.
    quint64 m_edits = 0;

    AsyncCommand* m_saveCommand = nullptr;
};

} // namespace Norvane
