#pragma once

#include "Norvane.App/Mvvm/ViewModelBase.h"
#include "Norvane.App/ViewModels/ViewerMode.h"
#include "Norvane.Core/Content/DetectedEncoding.h"
#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/Threading.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace Norvane {

class Command;
class IFileSystemProvider;
class ILocalizationService;
struct ViewerLoad;

// The read-only viewer of one file's beginning (text, hex dump or image), shared by the
// viewer windows and the quick view. Used on the UI thread; the reading, detecting,
// decoding and hex formatting run on the provider's pool.
class ViewerViewModel final : public ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title NOTIFY TitleChanged)
    Q_PROPERTY(QString Content READ Content NOTIFY ContentChanged)
    Q_PROPERTY(QString EncodingName READ EncodingName NOTIFY EncodingNameChanged)
    Q_PROPERTY(Norvane::ViewerMode Mode READ Mode NOTIFY ModeChanged)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap NOTIFY WordWrapChanged)
    Q_PROPERTY(bool EffectiveWrap READ EffectiveWrap NOTIFY EffectiveWrapChanged)
    Q_PROPERTY(bool IsImage READ IsImage NOTIFY IsImageChanged)
    Q_PROPERTY(QByteArray ImageBytes READ ImageBytesOrEmpty NOTIFY ImageBytesChanged)
    Q_PROPERTY(QString StatusText READ StatusText NOTIFY StatusTextChanged)
    Q_PROPERTY(bool IsTruncated READ IsTruncated NOTIFY IsTruncatedChanged)

public:
    static constexpr int ViewerCap = 8'388'608;
    static constexpr int QuickViewCap = 262'144;

    explicit ViewerViewModel(std::shared_ptr<ILocalizationService> localization = nullptr, QObject* parent = nullptr);
    ~ViewerViewModel() override;

    // Shows the first bytes of the file (maxBytes clamped to 4,096..8,388,608). The future
    // ends when the model shows the file, or with the provider's error. A load overtaken
    // by a later load or a Clear never shows anything and ends with OperationCanceledError.
    QFuture<void> LoadAsync(
        std::shared_ptr<IFileSystemProvider> provider, const VfsPath& path, int maxBytes, CancellationToken token = {});
    void Clear();
    void ToggleHex();
    void ToggleWrap();

    QString Title() const { return m_title; }
    QString Content() const { return m_content; }
    QString EncodingName() const { return m_encodingName; }
    ViewerMode Mode() const { return m_mode; }
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool wordWrap);
    bool EffectiveWrap() const { return m_wordWrap && m_mode == ViewerMode::Text; }
    bool IsImage() const { return m_isImage; }
    const std::optional<QByteArray>& ImageBytes() const { return m_imageBytes; }
    QByteArray ImageBytesOrEmpty() const { return m_imageBytes.value_or(QByteArray()); }
    QString StatusText() const { return m_statusText; }
    bool IsTruncated() const { return m_isTruncated; }
    const std::optional<VfsPath>& Path() const { return m_path; }

    Command* ToggleHexCommand();
    Command* ToggleWrapCommand();

signals:
    void TitleChanged();
    void ContentChanged();
    void EncodingNameChanged();
    void ModeChanged();
    void WordWrapChanged();
    void EffectiveWrapChanged();
    void IsImageChanged();
    void ImageBytesChanged();
    void StatusTextChanged();
    void IsTruncatedChanged();

private:
    void Apply(const ViewerLoad& load);
    // True when the text shown stops before the end of the bytes read.
    bool TextIsCut() const;
    void UpdateStatus();
    QString RenderContent() const;
    void SetMode(ViewerMode mode);
    void SetImageBytes(std::optional<QByteArray> bytes);
    void SetTitle(const QString& title);
    void SetContent(const QString& content);
    void SetEncodingName(const QString& name);
    void SetIsImage(bool isImage);
    void SetStatusText(const QString& text);
    void SetIsTruncated(bool isTruncated);
    // Announces EffectiveWrap when a change of Mode or WordWrap changed it.
    void AnnounceEffectiveWrap(bool before);

    std::shared_ptr<ILocalizationService> m_localization;
    QString m_title = QStringLiteral("Viewer");
    QString m_content;
    QString m_encodingName;
    ViewerMode m_mode = ViewerMode::Text;
    bool m_wordWrap = true;
    bool m_isImage = false;
    std::optional<QByteArray> m_imageBytes;
    QString m_statusText;
    bool m_isTruncated = false;
    std::optional<VfsPath> m_path;

    QByteArray m_bytes;
    DetectedEncoding m_encoding;
    int m_cap = ViewerCap;
    // Raised by every load and every Clear; an outcome stamped with an older value is
    // dropped, so a quick-view load that lost the race never shows under the new name.
    quint64 m_stamp = 0;

    Command* m_toggleHex = nullptr;
    Command* m_toggleWrap = nullptr;
};

} // namespace Norvane
