#include "Norvane.App/ViewModels/FileItemViewModel.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Services/DefaultFileColorClassifier.h"
#include "Norvane.App/Services/SizeFormatter.h"
#include "Norvane.Core/FileSystem/FileSystemEntry.h"
#include "Norvane.Core/NameComparer.h"

#include <QDateTime>
#include <QTimeZone>

#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace Norvane {

namespace {

// Local offsets by UTC hour: one time zone lookup per hour of a listing instead of one
// QDateTime conversion per row.
int LocalOffsetSeconds(qint64 unixSeconds)
{
    static std::mutex mutex;
    static std::unordered_map<qint64, int> cache;
    const qint64 hour = unixSeconds >= 0 ? unixSeconds / 3600 : (unixSeconds - 3599) / 3600;
    {
        std::lock_guard lock(mutex);
        if (const auto it = cache.find(hour); it != cache.end())
            return it->second;
    }
    const int offset = QDateTime::fromSecsSinceEpoch(hour * 3600, Qt::UTC).toLocalTime().offsetFromUtc();
    std::lock_guard lock(mutex);
    if (cache.size() > 100000)
        cache.clear();
    cache.emplace(hour, offset);
    return offset;
}

// The extension of a row and its folded form, shared by every row of the thread's listings
// that has the same one: a folder holds few extensions, and 100,000 rows would otherwise
// hold 200,000 copies of them.
struct ExtensionTexts
{
    QString Extension;
    QString Folded;
};

const ExtensionTexts& SharedExtension(QStringView extension)
{
    thread_local std::unordered_map<std::u16string_view, std::unique_ptr<ExtensionTexts>> cache;
    const std::u16string_view key(reinterpret_cast<const char16_t*>(extension.utf16()), extension.size());
    if (const auto it = cache.find(key); it != cache.end())
        return *it->second;
    // Bounded: a folder of unique extensions only makes the cache start over.
    if (cache.size() >= 256)
        cache.clear();
    auto texts = std::make_unique<ExtensionTexts>();
    texts->Extension = extension.toString();
    texts->Folded = FileItemViewModel::FoldOrdinal(texts->Extension);
    const std::u16string_view stored(
        reinterpret_cast<const char16_t*>(texts->Extension.utf16()), texts->Extension.size());
    return *cache.emplace(stored, std::move(texts)).first->second;
}

QString FoldedExtensionOf(const QString& extension)
{
    if (extension.isEmpty() || extension.size() > 16)
        return FileItemViewModel::FoldOrdinal(extension);
    return SharedExtension(extension).Folded;
}

void AppendPadded(QString& text, qint64 value, int width)
{
    const QString digits = QString::number(value);
    for (int i = static_cast<int>(digits.size()); i < width; ++i)
        text += QLatin1Char('0');
    text += digits;
}

} // namespace

FileItemViewModel::FileItemViewModel(QString name, VfsPath path, bool isDirectory, bool isParent, qint64 size,
    DateTimeOffset modified, DateTimeOffset created, FileEntryAttributes attributes, QString extension,
    FileColorClass colorClass)
    : Name(std::move(name))
    , Path(std::move(path))
    , IsDirectory(isDirectory)
    , IsParent(isParent)
    , Size(size)
    , Modified(modified)
    , Created(created)
    , Attributes(attributes)
    , Extension(std::move(extension))
    , ColorClass(colorClass)
    , FoldedName(FoldOrdinal(Name))
    , FoldedExtension(FoldedExtensionOf(Extension))
{
}

std::shared_ptr<FileItemViewModel> FileItemViewModel::FromEntry(const FileSystemEntry& entry,
    const IFileColorClassifier* classifier, std::shared_ptr<ILocalizationService> localization)
{
    const IFileColorClassifier& cls = classifier ? *classifier : *DefaultFileColorClassifier::Shared();
    // FileSystemEntry::Extension's rule, taken as a view so that a known one is not copied.
    const qsizetype dot = entry.IsDirectory ? -1 : entry.Name.lastIndexOf(QLatin1Char('.'));
    const QStringView extension = dot > 0 ? QStringView(entry.Name).mid(dot + 1) : QStringView();
    QString shared = extension.isEmpty() ? QString()
        : extension.size() > 16          ? extension.toString()
                                         : SharedExtension(extension).Extension;
    auto item = std::make_shared<FileItemViewModel>(entry.Name, entry.Path, entry.IsDirectory, false,
        entry.IsDirectory ? 0 : entry.Size, entry.Modified, entry.Created, entry.Attributes, std::move(shared),
        cls.Classify(entry));
    item->m_localization = std::move(localization);
    return item;
}

std::shared_ptr<FileItemViewModel> FileItemViewModel::Parent(
    const VfsPath& parentPath, std::shared_ptr<ILocalizationService> localization)
{
    auto item = std::make_shared<FileItemViewModel>(QStringLiteral(".."), parentPath, true, true, 0, DateTimeOffset(),
        DateTimeOffset(), FileEntryAttributes::None, QString(), FileColorClass::Parent);
    item->m_localization = std::move(localization);
    item->Texts().Modified = QString();
    item->Texts().Created = QString();
    return item;
}

QString FileItemViewModel::FoldOrdinal(const QString& text)
{
    QString folded(text.size(), Qt::Uninitialized);
    const char16_t* src = reinterpret_cast<const char16_t*>(text.constData());
    char16_t* dst = reinterpret_cast<char16_t*>(folded.data());
    for (qsizetype i = 0; i < text.size(); ++i)
        dst[i] = OrdinalUpper(src[i]);
    return folded;
}

QString FileItemViewModel::FormatTime(const DateTimeOffset& time)
{
    if (time == DateTimeOffset())
        return QString();
    // Whole seconds since the epoch, floored, then the civil date of the local day
    // (days-from-civil inverted; valid for the proleptic Gregorian calendar).
    const qint64 ticks = time.UtcTicks() - DateTimeOffset::UnixEpochTicks;
    qint64 seconds = ticks >= 0 ? ticks / DateTimeOffset::TicksPerSecond
                                : -((-ticks + DateTimeOffset::TicksPerSecond - 1) / DateTimeOffset::TicksPerSecond);
    seconds += LocalOffsetSeconds(seconds);
    qint64 days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const qint64 secondOfDay = seconds - days * 86400;
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    QString text;
    text.reserve(16);
    AppendPadded(text, year, 4);
    text += QLatin1Char('-');
    AppendPadded(text, month, 2);
    text += QLatin1Char('-');
    AppendPadded(text, day, 2);
    text += QLatin1Char(' ');
    AppendPadded(text, secondOfDay / 3600, 2);
    text += QLatin1Char(':');
    AppendPadded(text, (secondOfDay / 60) % 60, 2);
    return text;
}

FileItemViewModel::DisplayTexts& FileItemViewModel::Texts() const
{
    if (!m_texts)
        m_texts = std::make_unique<DisplayTexts>();
    return *m_texts;
}

QString FileItemViewModel::SizeText() const
{
    if (m_texts && m_texts->Size)
        return *m_texts->Size;
    if (IsParent)
        return QStringLiteral("<UP>");
    if (IsDirectory)
        return QStringLiteral("<DIR>");
    return SizeFormatter::Humanize(Size);
}

const QString& FileItemViewModel::ModifiedText() const
{
    std::optional<QString>& text = Texts().Modified;
    if (!text)
        text = FormatTime(Modified);
    return *text;
}

const QString& FileItemViewModel::CreatedText() const
{
    std::optional<QString>& text = Texts().Created;
    if (!text)
        text = FormatTime(Created);
    return *text;
}

QString FileItemViewModel::AttributesText() const
{
    static const std::pair<FileEntryAttributes, char> letters[] = { { FileEntryAttributes::ReadOnly, 'R' },
        { FileEntryAttributes::Hidden, 'H' }, { FileEntryAttributes::System, 'S' },
        { FileEntryAttributes::Archive, 'A' }, { FileEntryAttributes::Compressed, 'C' },
        { FileEntryAttributes::Encrypted, 'E' }, { FileEntryAttributes::Temporary, 'T' } };
    QString text;
    for (const auto& [flag, letter] : letters) {
        if (HasFlag(Attributes, flag))
            text += QLatin1Char(letter);
    }
    return text;
}

const QString& FileItemViewModel::TypeText() const
{
    std::optional<QString>& text = Texts().Type;
    if (text)
        return *text;
    const ILocalizationService* loc = m_localization.get();
    if (IsParent)
        text = Tr(loc, QStringLiteral("type.parent"), QStringLiteral("Parent folder"));
    else if (IsDirectory)
        text = Tr(loc, QStringLiteral("type.folder"), QStringLiteral("Folder"));
    else if (Extension.isEmpty())
        text = Tr(loc, QStringLiteral("type.file"), QStringLiteral("File"));
    else
        text = TrFormat(loc, QStringLiteral("type.fileExt"), QStringLiteral("{0} file"), FoldedExtension);
    return *text;
}

QString FileItemViewModel::Glyph() const
{
    if (IsParent)
        return QStringLiteral("↩");
    if (IsDirectory)
        return QStringLiteral("📁");
    switch (ColorClass) {
    case FileColorClass::Archive:
        return QStringLiteral("🗜");
    case FileColorClass::Image:
        return QStringLiteral("🖼");
    case FileColorClass::Audio:
        return QStringLiteral("🎵");
    case FileColorClass::Video:
        return QStringLiteral("🎬");
    case FileColorClass::Executable:
        return QStringLiteral("⚙");
    case FileColorClass::Source:
        return QStringLiteral("🧩");
    case FileColorClass::Document:
        return QStringLiteral("📃");
    default:
        return QStringLiteral("📄");
    }
}

} // namespace Norvane
