/*
 * Shows the beginning of a file as text, hex or image by turning one background load into bindable
 * properties. LoadAsync reads and decodes on the provider's pool, then Apply copies the outcome
 * into the model and UpdateStatus words the summary from it. The raw bytes and their encoding stay
 * in memory, so ToggleHex can render the other form without reading the file again. UpdateStatus
 * depends on mode, content, bytes, encoding name and the truncation flag, so it comes after they
 * are set.
 */
#include "Norvane.App/ViewModels/ViewerViewModel.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/SizeFormatter.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Viewing/TextDecoding.h"
#include "Norvane.Core/Viewing/ViewerContent.h"

#include <QLocale>

namespace Norvane {

// Starting with UTF-8 gives RenderContent a usable encoding even when the mode is toggled before a
// first load, when the bytes are still empty.
ViewerViewModel::ViewerViewModel(std::shared_ptr<ILocalizationService> localization, QObject* parent)
    : ViewModelBase(parent)
    , m_localization(std::move(localization))
    , m_encoding { TextEncoding::Utf8(), QStringLiteral("UTF-8"), false }
{
}

ViewerViewModel::~ViewerViewModel() = default;

QFuture<void> ViewerViewModel::LoadAsync(
    std::shared_ptr<IFileSystemProvider> provider, const VfsPath& path, int maxBytes, CancellationToken token)
{
    // A null provider is reported through the future instead of a throw, and before the stamp is
    // raised, so a load already running can still finish and show.
    if (!provider)
        return FailedFuture<void>(ArgumentError(QStringLiteral("provider")));
    const quint64 stamp = ++m_stamp;
    m_cap = ViewerContent::ClampCap(maxBytes);
    // Path and title change at once, while content, mode and status keep describing the previous
    // file until Apply runs.
    m_path = path;
    SetTitle(path.Name());
    SetIsTruncated(false);
    const int cap = m_cap;
    QThreadPool* pool = provider->Pool();
    // The work captures copies and not the model, because it runs off the UI thread and a later
    // load may change m_cap meanwhile.
    QFuture<ViewerLoad> work = RunAsync(
        pool, [provider, path, cap, token] { return ViewerContent::Load(*provider, path, cap, token); }, token);
    return ThenOn(this, work, [this, stamp](const ViewerLoad& load) {
        // With two quick loads stamped 1 and 2, the first one finishing late finds 1 != 2 and
        // throws before it can touch what the second shows.
        if (stamp != m_stamp)
            throw OperationCanceledError();
        Apply(load);
    });
}

void ViewerViewModel::Apply(const ViewerLoad& load)
{
    SetIsTruncated(load.Read.IsTruncated);
    m_bytes = load.Read.Bytes;
    m_encoding = load.Encoding;
    SetEncodingName(m_encoding.Name);
    // Content for text and hex arrives already rendered from the pool, so nothing is decoded or
    // formatted here.
    switch (load.Kind) {
    case FileContentKind::Binary:
        SetMode(ViewerMode::Hex);
        SetIsImage(false);
        SetContent(load.Content);
        break;
    case FileContentKind::Image:
        SetMode(ViewerMode::Image);
        SetIsImage(true);
        SetImageBytes(m_bytes);
        SetContent(QString());
        break;
    case FileContentKind::Text:
        SetMode(ViewerMode::Text);
        SetIsImage(false);
        SetContent(load.Content);
        break;
    }
    UpdateStatus();
}

void ViewerViewModel::Clear()
{
    ++m_stamp;
    m_bytes = QByteArray();
    SetTitle(QString());
    SetIsImage(false);
    SetImageBytes(std::nullopt);
    SetContent(QString());
    SetStatusText(QString());
    SetMode(ViewerMode::Text);
    SetIsTruncated(false);
}

void ViewerViewModel::ToggleHex()
{
    // An image has no text or hex form to switch to. This return also keeps RenderContent, which
    // treats any mode but Hex as text, from decoding image bytes.
    if (m_mode == ViewerMode::Image)
        return;
    SetMode(m_mode == ViewerMode::Text ? ViewerMode::Hex : ViewerMode::Text);
    // The mode must be set first, since RenderContent chooses the form by it.
    SetContent(RenderContent());
    UpdateStatus();
}

void ViewerViewModel::ToggleWrap()
{
    SetWordWrap(!m_wordWrap);
}

QString ViewerViewModel::RenderContent() const
{
    return m_mode == ViewerMode::Hex ? ViewerContent::FormatHex(m_bytes)
                                     : ViewerContent::DecodeText(m_bytes, m_encoding.Encoding);
}

bool ViewerViewModel::TextIsCut() const
{
    // A cut drops a surrogate pair whole, so the text may stop one short of the limit; only
    // then is it decoded a little further to see whether more would follow.
    if (m_content.size() < ViewerContent::MaxTextChars - 1)
        return false;
    // Two extra characters are enough to reveal a following surrogate pair. With a limit of N,
    // text stopped at N - 1 before a pair decodes to N + 1 here, and text stopped at exactly N
    // before a pair decodes to N + 2. Equal sizes mean that nothing was left out.
    return TextDecoding::Decode(
               m_bytes, m_encoding.Encoding, ViewerContent::MaxTextChars + 2, TextDecoding::LeadingMarks::DropAll)
               .size()
        > m_content.size();
}

void ViewerViewModel::UpdateStatus()
{
    QLocale culture;
    // Some locales, such as C, omit group separators by default; clearing the flag makes 262144
    // read as 262,144 in an English locale.
    culture.setNumberOptions(culture.numberOptions() & ~QLocale::OmitGroupSeparator);
    const QString count = culture.toString(static_cast<qlonglong>(m_bytes.size()));
    QString kind;
    switch (m_mode) {
    case ViewerMode::Hex:
        kind = Tr(m_localization, QStringLiteral("viewer.kindHex"), QStringLiteral("hex"));
        break;
    case ViewerMode::Image:
        kind = Tr(m_localization, QStringLiteral("viewer.kindImage"), QStringLiteral("image"));
        break;
    case ViewerMode::Text:
        kind = m_encodingName;
        break;
    }
    // The status says how much is shown, which can be less than what was read: the text stops
    // at a number of characters and the hex dump at a number of bytes.
    if (m_mode == ViewerMode::Text && TextIsCut()) {
        // The limits of the current form are checked before the read limit, because a file can
        // exceed both and the smaller shown part is the one to report.
        SetStatusText(TrFormat(m_localization, QStringLiteral("viewer.statusTruncatedChars"),
            QStringLiteral("{0} bytes \u00B7 {1} \u00B7 showing first {2} characters"), count, kind,
            culture.toString(static_cast<qlonglong>(m_content.size()))));
    } else if (m_mode == ViewerMode::Hex && m_bytes.size() > ViewerContent::MaxHexBytes) {
        SetStatusText(TrFormat(m_localization, QStringLiteral("viewer.statusTruncated"),
            QStringLiteral("{0} bytes \u00B7 {1} \u00B7 showing first {2}"), count, kind,
            SizeFormatter::Humanize(ViewerContent::MaxHexBytes)));
    } else if (m_isTruncated) {
        // Reached when everything read is shown but the file goes on, images included. m_cap is
        // the clamped limit, so a request for 1,000 bytes is reported as 4,096.
        SetStatusText(TrFormat(m_localization, QStringLiteral("viewer.statusTruncated"),
            QStringLiteral("{0} bytes \u00B7 {1} \u00B7 showing first {2}"), count, kind,
            SizeFormatter::Humanize(m_cap)));
    } else {
        SetStatusText(TrFormat(
            m_localization, QStringLiteral("viewer.status"), QStringLiteral("{0} bytes \u00B7 {1}"), count, kind));
    }
}

Command* ViewerViewModel::ToggleHexCommand()
{
    // Created on first request and kept, so later calls return the same command.
    if (!m_toggleHex)
        m_toggleHex = new Command([this] { ToggleHex(); }, {}, this);
    return m_toggleHex;
}

Command* ViewerViewModel::ToggleWrapCommand()
{
    if (!m_toggleWrap)
        m_toggleWrap = new Command([this] { ToggleWrap(); }, {}, this);
    return m_toggleWrap;
}

void ViewerViewModel::AnnounceEffectiveWrap(bool before)
{
    // The caller takes the old value before changing its field. With wrap on, Text to Hex goes
    // from true to false and is announced; Hex to Image is false both times and stays silent.
    if (EffectiveWrap() != before)
        RaisePropertyChanged(&ViewerViewModel::EffectiveWrapChanged, "EffectiveWrap");
}

void ViewerViewModel::SetMode(ViewerMode mode)
{
    const bool before = EffectiveWrap();
    if (SetField(m_mode, mode, &ViewerViewModel::ModeChanged, "Mode"))
        AnnounceEffectiveWrap(before);
}

void ViewerViewModel::SetWordWrap(bool wordWrap)
{
    const bool before = EffectiveWrap();
    if (SetField(m_wordWrap, wordWrap, &ViewerViewModel::WordWrapChanged, "WordWrap"))
        AnnounceEffectiveWrap(before);
}

void ViewerViewModel::SetImageBytes(std::optional<QByteArray> bytes)
{
    // By identity: the same shared bytes are no change, equal bytes of another load are.
    const bool same = m_imageBytes.has_value() == bytes.has_value()
        && (!bytes || (m_imageBytes->constData() == bytes->constData() && m_imageBytes->size() == bytes->size()));
    if (same)
        return;
    // The comparison above needs the old buffer, so the new one is moved in only after it.
    m_imageBytes = std::move(bytes);
    RaisePropertyChanged(&ViewerViewModel::ImageBytesChanged, "ImageBytes");
}

void ViewerViewModel::SetTitle(const QString& title)
{
    SetField(m_title, title, &ViewerViewModel::TitleChanged, "Title");
}

void ViewerViewModel::SetContent(const QString& content)
{
    SetField(m_content, content, &ViewerViewModel::ContentChanged, "Content");
}

void ViewerViewModel::SetEncodingName(const QString& name)
{
    SetField(m_encodingName, name, &ViewerViewModel::EncodingNameChanged, "EncodingName");
}

void ViewerViewModel::SetIsImage(bool isImage)
{
    SetField(m_isImage, isImage, &ViewerViewModel::IsImageChanged, "IsImage");
}

void ViewerViewModel::SetStatusText(const QString& text)
{
    SetField(m_statusText, text, &ViewerViewModel::StatusTextChanged, "StatusText");
}

void ViewerViewModel::SetIsTruncated(bool isTruncated)
{
    SetField(m_isTruncated, isTruncated, &ViewerViewModel::IsTruncatedChanged, "IsTruncated");
}

} // namespace Norvane
